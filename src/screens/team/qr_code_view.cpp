/*
 * Encodes a text into a square grid of modules and paints it. setText() does the encoding once and
 * keeps the grid; paint() only scales it to the item's present size, so resizing or recolouring
 * needs no new encoding. A text that cannot be encoded leaves an empty grid, and nothing is drawn.
 */
#include "screens/team/qr_code_view.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace qn {

QVector<QVector<bool>> qrModules(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // The length is passed explicitly, so the bytes need no terminator. The deleter frees the code
    // on every way out.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_L),
        &QRcode_free);
    QVector<QVector<bool>> modules;
    if (!code) {
        return modules;
    }
    const int width = code->width;
    modules.resize(width);
    for (int y = 0; y < width; ++y) {
        modules[y].resize(width);
        for (int x = 0; x < width; ++x) {
            // The encoder gives one byte per module, row after row, with dark in the lowest bit:
            // at width 21, x = 3 and y = 2 are at index 45.
            modules[y][x] = (code->data[y * width + x] & 1) != 0;
        }
    }
    return modules;
}

QrCodeView::QrCodeView(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(false); }

void QrCodeView::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    // Replaced before the signal, because moduleCount is announced by textChanged too.
    m_modules = qrModules(text);
    emit textChanged();
    update();
}

void QrCodeView::setColor(const QColor& color) {
    if (color == m_color) {
        return;
    }
    m_color = color;
    emit colorChanged();
    update();
}

void QrCodeView::setMargin(qreal margin) {
    if (qFuzzyCompare(margin, m_margin)) {
        return;
    }
    m_margin = margin;
    emit marginChanged();
    update();
}

void QrCodeView::paint(QPainter* painter) {
    const int count = moduleCount();
    if (count == 0) {
        return;
    }
    // The shorter side decides and the code is centred: an item of 200 by 116 with margin 8 gives
    // side 100, left 50, top 8, and 25 modules of 4 each.
    const qreal side = std::min(width(), height()) - 2 * m_margin;
    if (side <= 0) {
        return;
    }
    const qreal module = side / count;
    const qreal left = (width() - side) / 2;
    const qreal top = (height() - side) / 2;
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    for (int y = 0; y < count; ++y) {
        for (int x = 0; x < count; ++x) {
            if (m_modules[y][x]) {
                // Edges on the grid's own positions, so neighbouring modules meet without a gap.
                const qreal x0 = left + x * module;
                const qreal y0 = top + y * module;
                painter->drawRect(QRectF(x0, y0, left + (x + 1) * module - x0, top + (y + 1) * module - y0));
            }
        }
    }
}

} // namespace qn
