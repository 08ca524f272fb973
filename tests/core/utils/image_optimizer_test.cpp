#include "core/utils/app_logger.h"
#include "core/utils/image_optimizer.h"

#include "support/await.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace qn {
namespace {

class ImageOptimizerTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(outDir()));
        AppLogger::setOutputSink([this](const QString& line) { logLines.push_back(line); });
    }
    void TearDown() override { AppLogger::setOutputSink({}); }

    QString outDir() const { return tempPath() + QStringLiteral("/out"); }
    QStringList written() const { return QDir(outDir()).entryList(QDir::Files); }

    QString makeImage(const QString& name, int w, int h, const char* format = "png") {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        // A marker in the stored top-left corner shows where orientation moved it.
        for (int y = 0; y < h / 4; ++y) {
            for (int x = 0; x < w / 4; ++x) {
                image.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
        const QString path = tempFile(name);
        QImageWriter writer(path, format);
        EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
        return path;
    }
    // Qt writes no orientation tag, so the test adds an EXIF block with orientation 6 (stored turned
    // a quarter anticlockwise, shown turned clockwise) right after the JPEG start marker.
    static void tagAsRotatedClockwise(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray jpeg = f.readAll();
        f.close();
        ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
        static const char exif[] = "\xFF\xE1\x00\x22"
                                   "Exif\0\0"
                                   "MM\0\x2A\0\0\0\x08"
                                   "\0\x01"
                                   "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
                                   "\0\0\0\0";
        jpeg.insert(2, QByteArray(exif, sizeof(exif) - 1));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(jpeg);
    }
    QString optimize(const QString& path) { return test::awaitTask(ImageOptimizer(outDir()).optimizeForOcr(path)); }

    std::vector<QString> logLines;
};

struct ScaleCase {
    int w, h, newW, newH;
};

class ImageOptimizerScaleTest : public ImageOptimizerTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(ImageOptimizerScaleTest, ScalesTheLongerSideTo1200) {
    const auto [w, h, newW, newH] = GetParam();
    const QString source = makeImage(QStringLiteral("big.png"), w, h);
    const QString result = optimize(source);
    ASSERT_NE(result, source);
    EXPECT_TRUE(result.startsWith(outDir() + QStringLiteral("/optimized_")));
    EXPECT_TRUE(result.endsWith(QStringLiteral(".jpg")));
    QImageReader reader(result);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(newW, newH));
    EXPECT_EQ(logLines.at(0), QStringLiteral("[ImageOptimizer] Downscaling image: %1x%2 \u2192 %3 x %4")
                                  .arg(w).arg(h).arg(newW).arg(newH));
    EXPECT_TRUE(logLines.at(1).startsWith(QStringLiteral("[ImageOptimizer] Optimization complete: ")));
    EXPECT_TRUE(logLines.at(1).endsWith(QStringLiteral("% reduction)")));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageOptimizerScaleTest,
                         ::testing::Values(ScaleCase{4000, 3000, 1200, 900}, ScaleCase{3000, 4000, 900, 1200},
                                           ScaleCase{1200, 1201, 1199, 1200}, ScaleCase{1601, 1601, 1200, 1200},
                                           ScaleCase{2401, 1201, 1200, 600}, ScaleCase{2400, 3, 1200, 2}));

TEST_F(ImageOptimizerTest, ImageWithinLimitsKeepsItsFile) {
    const QString source = makeImage(QStringLiteral("ok.png"), 1200, 1200);
    EXPECT_EQ(optimize(source), source);
    EXPECT_TRUE(written().isEmpty());
    EXPECT_EQ(logLines, std::vector<QString>{QStringLiteral("[ImageOptimizer] Image within limits (1200x1200), skipping resize")});
}

TEST_F(ImageOptimizerTest, OrientationIsAppliedBeforeScaling) {
    // Stored 1600 x 1000, tagged as turned a quarter: upright it is 1000 x 1600.
    const QString source = makeImage(QStringLiteral("rotated.jpg"), 1600, 1000, "jpeg");
    tagAsRotatedClockwise(source);
    ASSERT_EQ(QImageReader(source).transformation(), QImageIOHandler::TransformationRotate90);
    const QString result = optimize(source);
    ASSERT_NE(result, source);
    QImageReader reader(result);
    EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone);
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    ASSERT_EQ(image.size(), QSize(750, 1200));
    // Turned clockwise, the stored top-left marker lies at the top right.
    EXPECT_GT(qRed(image.pixel(740, 10)), 200);
    EXPECT_LT(qGreen(image.pixel(740, 10)), 60);
    EXPECT_GT(qGreen(image.pixel(10, 10)), 200);
}

TEST_F(ImageOptimizerTest, TwoCallsWriteTwoFiles) {
    const QString source = makeImage(QStringLiteral("big.png"), 2000, 1000);
    const QString first = optimize(source);
    const QString second = optimize(source);
    EXPECT_NE(first, second);
    EXPECT_EQ(written().size(), 2);
}

TEST_F(ImageOptimizerTest, MissingFileKeepsPath) {
    const QString missing = tempFile(QStringLiteral("nope.jpg"));
    EXPECT_EQ(optimize(missing), missing);
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0], QStringLiteral("[ImageOptimizer] ERROR: Source file not found for optimization: ") + missing);
}

TEST_F(ImageOptimizerTest, UndecodableFileKeepsPath) {
    const QString path = tempFile(QStringLiteral("text.png"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image at all");
    f.close();
    EXPECT_EQ(optimize(path), path);
    EXPECT_TRUE(written().isEmpty());
    EXPECT_EQ(logLines, std::vector<QString>{QStringLiteral("[ImageOptimizer] ERROR: Failed to decode image at ") + path});
}

TEST_F(ImageOptimizerTest, UnwritableOutputKeepsPath) {
    const QString source = makeImage(QStringLiteral("big.png"), 2000, 1000);
    const QString result = test::awaitTask(ImageOptimizer(tempPath() + QStringLiteral("/missing/dir")).optimizeForOcr(source));
    EXPECT_EQ(result, source);
    EXPECT_TRUE(logLines.back().startsWith(QStringLiteral("[ImageOptimizer] ERROR: Image optimization failed \u2014 ")));
}

} // namespace
} // namespace qn
