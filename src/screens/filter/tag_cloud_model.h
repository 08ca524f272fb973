#pragma once

// The tag cloud of the filter bar's sheet and of the filter screen, as lines of chips: each row of
// the model is one line of the cloud, packed to the width the view gives, so a view builds only the
// lines in sight. A workspace may hold tens of thousands of tags; a chip made for each of them held
// the window for seconds at each opening, and every arrow between them walked them all again.
//
// The chips' widths come from the font the chips draw with (a name is measured once for each text
// size); the chosen state is read by id (`isSelected`), so choosing a tag changes no line. The
// chips read their tags where the list keeps them: a model over a hundred thousand tags copies
// none of their records and keeps no index of their ids.

#include "core/domain/entities/tag_entity.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>
#include <vector>

namespace qn {

class TagListModel;

// The advance of a text in the chips' font at one of their sizes: letters of the Latin scripts are
// measured one at a time and kept, anything else whole.
class TagChipMeasure {
public:
    TagChipMeasure();
    ~TagChipMeasure();
    TagChipMeasure(const TagChipMeasure&) = delete;
    TagChipMeasure& operator=(const TagChipMeasure&) = delete;

    // `pixelSize` as the chip draws it (whole pixels); `demiBold` as a chosen chip draws.
    double width(const QString& text, int pixelSize, bool demiBold);
    // The width of the number's digits, as width() of its text measures them.
    double numberWidth(int number, int pixelSize, bool demiBold);

private:
    struct Font;
    Font& fontFor(int pixelSize, bool demiBold);
    std::vector<std::unique_ptr<Font>> m_fonts;
};

class TagCloudModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("state/filter/tag_list_model.h")
    // The tags to show (untyped for QML: the linter of Qt 6.4 does not see the list classes' members).
    Q_PROPERTY(QObject* tags READ tags WRITE setTags NOTIFY tagsChanged)
    Q_PROPERTY(QStringList selectedIds READ selectedIds WRITE setSelectedIds NOTIFY selectedIdsChanged)
    // The sheet's cloud shows the tags with entries (and the chosen ones); the filter screen's every
    // tag whose name holds the search.
    Q_PROPERTY(bool usedOnly READ usedOnly WRITE setUsedOnly NOTIFY usedOnlyChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    // Whether a chip shows its count after the name (it takes room in the line).
    Q_PROPERTY(bool showCount READ showCount WRITE setShowCount NOTIFY showCountChanged)
    // The width a line may take.
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    // The chips and lines shown.
    Q_PROPERTY(int chipCount READ chipCount NOTIFY layoutChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY layoutChanged)
    // Grows whenever the chosen tags change: a binding that reads it asks `isSelected` again.
    Q_PROPERTY(int selectionRevision READ selectionRevision NOTIFY selectedIdsChanged)

public:
    // Between two chips of a line, and each chip's padding and the room between name and count.
    static constexpr double kChipSpacing = 8;
    static constexpr double kChipPadding = 10;
    static constexpr double kCountGap = 4;
    static constexpr int kCountPixelSize = 11;

    enum Role { FirstRole = Qt::UserRole + 1, ChipsRole };

    explicit TagCloudModel(QObject* parent = nullptr);
    ~TagCloudModel() override;

    QObject* tags() const;
    void setTags(QObject* tags);
    const QStringList& selectedIds() const { return m_selectedIds; }
    void setSelectedIds(const QStringList& ids);
    bool usedOnly() const { return m_usedOnly; }
    void setUsedOnly(bool usedOnly);
    const QString& search() const { return m_search; }
    void setSearch(const QString& search);
    bool showCount() const { return m_showCount; }
    void setShowCount(bool showCount);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    int chipCount() const { return static_cast<int>(m_chips.size()); }
    int lineCount() const { return static_cast<int>(m_lineStarts.size()); }
    int selectionRevision() const { return m_selectionRevision; }

    // The line a chip stands in, the first chip of a line and its number of chips (-1 or 0 out of
    // range).
    Q_INVOKABLE int lineOf(int chip) const;
    Q_INVOKABLE int firstOf(int line) const;
    Q_INVOKABLE int chipsIn(int line) const;
    Q_INVOKABLE bool isSelected(const QString& tagId) const { return m_selectedSet.contains(tagId); }
    // The shown chip of that tag, -1 when it is not shown.
    Q_INVOKABLE int indexOf(const QString& tagId) const;
    // The tags the chips read (shared with the tag list, never a copy of it).
    const QList<TagEntity>& source() const { return m_source; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void tagsChanged();
    void selectedIdsChanged();
    void usedOnlyChanged();
    void searchChanged();
    void showCountChanged();
    void lineWidthChanged();
    void layoutChanged();

private:
    struct Chip {
        // The tag's position in the source list.
        int row = 0;
        double fontSize = 12;
        double width = 0;
    };

    const TagEntity& tagOf(const Chip& chip) const { return m_source[chip.row]; }
    // Picks the chips from the tags (and measures them), then packs the lines.
    void rebuild();
    void measure();
    void pack();
    void resetTo(QList<TagEntity> source, std::vector<Chip> chips);

    QPointer<TagListModel> m_tags;
    QStringList m_selectedIds;
    QSet<QString> m_selectedSet;
    bool m_usedOnly = false;
    QString m_search;
    bool m_showCount = false;
    double m_lineWidth = 0;
    int m_selectionRevision = 0;

    QList<TagEntity> m_source;
    std::vector<Chip> m_chips;
    // The first chip of each line, and each chip's line.
    std::vector<int> m_lineStarts;
    std::vector<int> m_lineOfChip;
    TagChipMeasure m_measure;
};

} // namespace qn
