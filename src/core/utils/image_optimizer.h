#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace qn {

// Shrinks an image before it is handed to text recognition and AI processing: an image whose longer
// side is over 1200 pixels is scaled to exactly 1200 on that side and written as a new JPEG in the
// temporary folder. Smaller images and every failure keep the given file.
class ImageOptimizer {
public:
    static constexpr int kMaxSide = 1200;
    static constexpr int kJpegQuality = 80;

    // Folder for the scaled copies; the platform's temporary folder when empty.
    explicit ImageOptimizer(QString outputFolder = {});

    // The path of the file to use: a new file when the image was scaled down, else the given path.
    // Never raises. The files it writes are left to the temporary folder's owner.
    QCoro::Task<QString> optimizeForOcr(QString path) const;

private:
    QString m_outputFolder;
};

} // namespace qn
