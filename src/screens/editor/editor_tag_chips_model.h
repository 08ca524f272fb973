#pragma once

// The editor's chosen tags as chips wrapped over lines, one row of the model per line: a view
// builds the lines in sight only. An entry may carry a hundred thousand tags, and a chip item for
// each of them held the window for many seconds and took gigabytes. Where each line breaks is
// worked out here from the chips' widths, measured once per tag; adding or taking out a chip
// touches the lines from its own on, and no list of every chip is handed to QML.

#include "state/editor/link_editor_tags.h"

#include <QAbstractListModel>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QQmlParserStatus>

#include <QtQmlIntegration/qqmlintegration.h>

#include <array>
#include <memory>

class QFontMetricsF;

namespace qn {

class EditorTagChipsModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The editor's chosen tags, shown.
    Q_PROPERTY(qn::LinkEditorTags* tags READ tags WRITE setTags NOTIFY tagsChanged)
    // The chip label's font, which the widths are measured in.
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    // The width a line of chips may fill.
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    // Lines, and chips.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int chipCount READ chipCount NOTIFY chipCountChanged)

public:
    // A line's chips: [{index, id, name}], in order.
    enum Role { ChipsRole = Qt::UserRole + 1 };
    // Around a chip's label: its margins (10 each side), the gap (4) and the remove button (24).
    static constexpr double kChipExtra = 48;
    // Between two chips of a line.
    static constexpr double kChipSpacing = 8;
    // What a label may measure wider in the view than here (rounding, hinting).
    static constexpr double kLabelSlack = 2;

    explicit EditorTagChipsModel(QObject* parent = nullptr);
    ~EditorTagChipsModel() override;

    void classBegin() override { m_building = true; }
    void componentComplete() override;

    LinkEditorTags* tags() const { return m_tags; }
    void setTags(LinkEditorTags* tags);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);

    int count() const { return static_cast<int>(m_starts.size()); }
    int chipCount() const { return static_cast<int>(m_widths.size()); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The line that holds the chip (-1 for none).
    Q_INVOKABLE int lineOf(int chip) const;
    // The chip of the line whose middle lies nearest to x along the line (-1 for no such line).
    Q_INVOKABLE int chipNear(int line, double x) const;
    // The middle of the chip along its line.
    Q_INVOKABLE double chipMiddle(int chip) const;
    // The chip's tag id ("" for none).
    Q_INVOKABLE QString tagIdAt(int chip) const;
    // The first chip of the line and the first after it.
    int lineStart(int line) const { return m_starts.at(line); }
    int lineEnd(int line) const;
    // A chip's width as measured, label and extras.
    double chipWidth(int chip) const { return m_widths.at(chip); }

signals:
    void tagsChanged();
    void fontChanged();
    void lineWidthChanged();
    void countChanged();
    void chipCountChanged();

private:
    // Measures every chip again and breaks the lines anew.
    void rebuild();
    double measure(const QString& name);
    // The line breaks from the line `from` on, for the widths as they are now.
    QList<int> breaksFrom(int from) const;
    // Takes the new breaks (the same up to line `from`) and tells the view what changed.
    void applyBreaks(const QList<int>& starts, int from);
    void appended(int chip);
    void removed(int chip);

    // Made from QML: the chips are measured once all its properties are set, not at each.
    bool m_building = false;
    QPointer<LinkEditorTags> m_tags;
    QMetaObject::Connection m_resetConnection;
    QMetaObject::Connection m_appendConnection;
    QMetaObject::Connection m_removeConnection;
    QFont m_font;
    double m_lineWidth = 0;
    std::unique_ptr<QFontMetricsF> m_metrics;
    // The advance of each character below U+0300 (Latin, without combining marks), -1 before it
    // is measured: most labels are made of these, and adding their advances is a hundred times
    // quicker than laying each label out. Any other label is measured whole.
    std::array<double, 0x300> m_advances{};
    QList<double> m_widths;
    // The first chip of each line.
    QList<int> m_starts;
};

} // namespace qn
