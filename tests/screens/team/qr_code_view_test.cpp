// The invite QR code: what is drawn is libqrencode's own code for the text (level L, 8-bit data),
// module for module, and a long link draws a denser code in the same box.

#include "screens/team/qr_code_view.h"

#include <QImage>
#include <QPainter>

#include <qrencode.h>

#include <gtest/gtest.h>

#include <memory>

namespace qn {
namespace {

// libqrencode's modules for the text, encoded the way an invite link is.
QVector<QVector<bool>> referenceModules(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest code that holds the text. The result belongs to
    // the caller and is released by QRcode_free through the unique_ptr. On failure it is null, and
    // the function returns an empty matrix.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_L),
                                                          &QRcode_free);
    QVector<QVector<bool>> modules;
    if (!code) {
        return modules;
    }
    modules.resize(code->width);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // libqrencode keeps one byte per module, row after row. Only the lowest bit says
            // whether the module is dark; the others describe its role and must be masked off.
            modules[y].append((code->data[y * code->width + x] & 1) != 0);
        }
    }
    return modules;
}

QImage draw(QrCodeView& view) {
    QImage image(200, 200, QImage::Format_ARGB32);
    // The view paints onto white, so whatever it leaves untouched reads as light or as margin.
    image.fill(Qt::white);
    QPainter painter(&image);
    view.paint(&painter);
    return image;
}

class QrCodeViewTest : public testing::TestWithParam<const char*> {};

TEST_P(QrCodeViewTest, DrawsLibqrencodesModules) {
    const QString text = QString::fromUtf8(GetParam());
    const QVector<QVector<bool>> expected = referenceModules(text);
    // Guards against an empty reference, which an equally empty view would match.
    ASSERT_FALSE(expected.isEmpty());
    QrCodeView view;
    view.setSize(QSizeF(200, 200));
    view.setMargin(8);
    view.setText(text);
    ASSERT_EQ(view.modules(), expected);
    ASSERT_EQ(view.moduleCount(), expected.size());

    const QImage image = draw(view);
    // The code fills the box less 8 px on both sides: 33 modules in 184 px are about 5.58 px each.
    const double module = (200.0 - 16) / view.moduleCount();
    int mismatches = 0;
    for (int y = 0; y < view.moduleCount(); ++y) {
        for (int x = 0; x < view.moduleCount(); ++x) {
            // Samples the middle of each module, away from edges that fall between pixels. With 33
            // modules the first sample is at 8 + 2.79, so pixel 10.
            const QColor at = image.pixelColor(int(8 + (x + 0.5) * module), int(8 + (y + 0.5) * module));
            mismatches += (at.lightness() < 128) != expected[y][x];
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The quiet margin stays clear.
    for (int i = 0; i < 200; ++i) {
        // Row 3 and column 196 both lie within the 8 px margin.
        EXPECT_EQ(image.pixelColor(i, 3), QColor(Qt::white));
        EXPECT_EQ(image.pixelColor(196, i), QColor(Qt::white));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, QrCodeViewTest,
    testing::Values("https://quorvelin.example/join/5f2b9c1e7a4d4e0fb3a1c2d3e4f50617",
                    "https://quorvelin.example/join/"
                    "aVeryLongTokenThatMakesTheCodeDenser0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP"
                    "QRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz"));

TEST(QrCodeViewSizeTest, ALongerLinkGivesADenserCodeNotALargerOne) {
    QrCodeView shortCode;
    shortCode.setText(QStringLiteral("https://quorvelin.example/join/abcdefgh"));
    QrCodeView longCode;
    longCode.setText(QStringLiteral("https://quorvelin.example/join/") + QString(300, u'x'));
    // More bytes need a larger QR version, which has more modules per side.
    EXPECT_GT(longCode.moduleCount(), shortCode.moduleCount());
    longCode.setSize(QSizeF(200, 200));
    const QImage image = draw(longCode);
    // Nothing is drawn outside the box's inner 184 px.
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (x < 8 || y < 8 || x >= 192 || y >= 192) {
                // An ASSERT stops at the first stray pixel instead of reporting thousands.
                ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
            }
        }
    }
}

} // namespace
} // namespace qn
