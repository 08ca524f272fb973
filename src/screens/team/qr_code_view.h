#pragma once

// A QR code of a text, drawn as square modules without gaps inside a quiet margin: error
// correction level L, the version chosen by the encoder (a longer text gives a denser code, never
// a larger one).

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QVector>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

// The modules of the code, row by row (true: dark); empty when the text cannot be encoded.
QVector<QVector<bool>> qrModules(const QString& text);

class QrCodeView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)

public:
    explicit QrCodeView(QQuickItem* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal margin() const { return m_margin; }
    void setMargin(qreal margin);
    int moduleCount() const { return static_cast<int>(m_modules.size()); }
    const QVector<QVector<bool>>& modules() const { return m_modules; }

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void colorChanged();
    void marginChanged();

private:
    QString m_text;
    QColor m_color = Qt::black;
    qreal m_margin = 8;
    QVector<QVector<bool>> m_modules;
};

} // namespace qn
