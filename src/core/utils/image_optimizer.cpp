#include "core/utils/image_optimizer.h"

#include "core/errors/app_exception.h"
#include "core/utils/app_logger.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QUuid>

#include <cmath>

namespace qn {

namespace {

const QString kImageOptimizerTag = QStringLiteral("ImageOptimizer");

int scaledSide(int side, int otherSide, int target) {
    // Halves round away from zero.
    return static_cast<int>(std::lround(static_cast<double>(side) * target / otherSide));
}

} // namespace

ImageOptimizer::ImageOptimizer(QString outputFolder) : m_outputFolder(std::move(outputFolder)) {}

QCoro::Task<QString> ImageOptimizer::optimizeForOcr(QString path) const {
    if (!QFileInfo(path).isFile()) {
        AppLogger::error(QStringLiteral("Source file not found for optimization: ") + path, kImageOptimizerTag);
        co_return path;
    }
    try {
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly)) {
            throw StorageException(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + source.errorString());
        }
        QByteArray bytes = source.readAll();
        source.close();
        const qint64 oldSize = bytes.size();

        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The orientation tag is applied while decoding, so sizes are measured upright and the
        // written copy needs no tag.
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (image.isNull()) {
            AppLogger::error(QStringLiteral("Failed to decode image at ") + path, kImageOptimizerTag);
            co_return path;
        }

        const int width = image.width();
        const int height = image.height();
        if (width <= kMaxSide && height <= kMaxSide) {
            AppLogger::log(QStringLiteral("Image within limits (%1x%2), skipping resize").arg(width).arg(height), kImageOptimizerTag);
            co_return path;
        }
        int newWidth = kMaxSide;
        int newHeight = kMaxSide;
        if (height < width) {
            newHeight = scaledSide(height, width, kMaxSide);
        } else {
            newWidth = scaledSide(width, height, kMaxSide);
        }
        AppLogger::log(QStringLiteral("Downscaling image: %1x%2 \u2192 %3 x %4")
                           .arg(width)
                           .arg(height)
                           .arg(newWidth)
                           .arg(newHeight),
                       kImageOptimizerTag);

        const QImage scaled =
            image.scaled(newWidth, newHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image = QImage();
        bytes = QByteArray();

        const QString folder = m_outputFolder.isEmpty() ? QDir::tempPath() : m_outputFolder;
        const QString target = folder + QStringLiteral("/optimized_") +
                               QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly)) {
            throw StorageException(QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + out.errorString());
        }
        QImageWriter writer(&out, "jpeg");
        writer.setQuality(kJpegQuality);
        if (!writer.write(scaled)) {
            out.cancelWriting();
            throw StorageException(QStringLiteral("JPEG encoding failed: ") + writer.errorString());
        }
        if (!out.commit()) {
            throw StorageException(QStringLiteral("Cannot write ") + target + QStringLiteral(": ") + out.errorString());
        }

        const qint64 newSize = QFileInfo(target).size();
        const double reduction = oldSize > 0 ? (1.0 - static_cast<double>(newSize) / oldSize) * 100.0 : 0.0;
        AppLogger::log(QStringLiteral("Optimization complete: %1KB \u2192 %2KB (%3% reduction)")
                           .arg(oldSize / 1024)
                           .arg(newSize / 1024)
                           .arg(QString::number(reduction, 'f', 1)),
                       kImageOptimizerTag);
        co_return target;
    } catch (...) {
        AppLogger::error(QStringLiteral("Image optimization failed"), kImageOptimizerTag, std::current_exception());
    }
    co_return path;
}

} // namespace qn
