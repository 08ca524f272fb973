/*
 * Packs the chosen tags into lines of chips and serves one line per model row. A change of tags,
 * mode or search goes through rebuild, which picks rows with the filter rules and sizes them; if
 * the shown chips differ, resetTo measures and then packs them. A change of line width only packs
 * again, and a change of selection rebuilds only when a chip appears or leaves. Chips hold
 * positions into m_source, so the two must be replaced together. TagChipMeasure supplies the text
 * widths and keeps letter advances for each size and weight.
 */
#include "screens/filter/tag_cloud_model.h"

#include "screens/filter/filter_rules.h"
#include "screens/theme/theme_palette.h"
#include "state/filter/tag_list_model.h"

#include <QFont>
#include <QFontMetricsF>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace qn {

namespace {

// The letters measured one at a time: the Latin blocks.
constexpr char16_t kTagChipMeasuredLetters = 0x0250;

} // namespace

// One size and weight of the chip font with its letter advances, a table of 592 entries (0x0250)
// indexed by code unit and filled as letters are first met.
struct TagChipMeasure::Font {
    int pixelSize = 0;
    bool demiBold = false;
    QFontMetricsF metrics;
    // By letter; below zero while it is not measured yet.
    std::vector<double> advances = std::vector<double>(kTagChipMeasuredLetters, -1);

    Font(int size, bool bold, const QFont& font) : pixelSize(size), demiBold(bold), metrics(font) {}

    // The caller must pass a letter below kTagChipMeasuredLetters, as the index is not checked
    // here. width() tests for it, and numberWidth() passes digits only.
    double advance(QChar c) {
        double& known = advances[c.unicode()];
        if (known < 0) {
            known = metrics.horizontalAdvance(c);
        }
        return known;
    }
};

TagChipMeasure::TagChipMeasure() = default;
// Defined here because destroying the unique_ptrs needs the full Font type, which the header only
// declares.
TagChipMeasure::~TagChipMeasure() = default;

// The reference stays valid when later fonts are added: the vector moves its pointers, not the
// Font objects they own.
TagChipMeasure::Font& TagChipMeasure::fontFor(int pixelSize, bool demiBold) {
    for (const std::unique_ptr<Font>& font : m_fonts) {
        if (font->pixelSize == pixelSize && font->demiBold == demiBold) {
            return *font;
        }
    }
    QFont font(TypeScale::fontFamily());
    // Qt wants a pixel size above zero. The entry is still stored under the size asked for, so the
    // next search finds it.
    font.setPixelSize(std::max(1, pixelSize));
    font.setWeight(demiBold ? QFont::DemiBold : QFont::Medium);
    m_fonts.push_back(std::make_unique<Font>(pixelSize, demiBold, font));
    return *m_fonts.back();
}

double TagChipMeasure::width(const QString& text, int pixelSize, bool demiBold) {
    Font& font = fontFor(pixelSize, demiBold);
    // Letter by letter is what makes ten thousand names cheap; a script that joins or combines its
    // letters (or anything past the Latin blocks) is measured as a whole.
    double sum = 0;
    for (const QChar c : text) {
        if (c.unicode() >= kTagChipMeasuredLetters) {
            return font.metrics.horizontalAdvance(text);
        }
        sum += font.advance(c);
    }
    return sum;
}

double TagChipMeasure::numberWidth(int number, int pixelSize, bool demiBold) {
    // The remainder of a negative number is negative in C++ and would not give digit characters,
    // so the text with its minus sign is measured instead.
    if (number < 0) {
        return width(QString::number(number), pixelSize, demiBold);
    }
    // The digits from the first, as the number's text reads them, without making the text.
    char digits[12];
    int count = 0;
    // Digits come out last first: 120 is stored as 0, 2, 1 and read backwards below. The do-while
    // gives 0 its one digit, and 12 places hold the ten digits of the largest 32-bit int.
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    Font& font = fontFor(pixelSize, demiBold);
    double sum = 0;
    while (count > 0) {
        sum += font.advance(QChar(QLatin1Char(digits[--count])));
    }
    return sum;
}

TagCloudModel::TagCloudModel(QObject* parent) : QAbstractListModel(parent) {}

TagCloudModel::~TagCloudModel() = default;

QObject* TagCloudModel::tags() const { return m_tags.data(); }

void TagCloudModel::setTags(QObject* tags) {
    // An object of another type casts to null and is treated like no list at all.
    TagListModel* list = qobject_cast<TagListModel*>(tags);
    if (list == m_tags) {
        return;
    }
    if (m_tags) {
        disconnect(m_tags, nullptr, this, nullptr);
    }
    m_tags = list;
    if (m_tags) {
        connect(m_tags, &EntityListModelBase::stateChanged, this, &TagCloudModel::rebuild);
        // QPointer is already cleared when destroyed is emitted, so rebuild sees no list and drops
        // the chips.
        connect(m_tags, &QObject::destroyed, this, &TagCloudModel::rebuild);
    }
    rebuild();
    emit tagsChanged();
}

void TagCloudModel::setSelectedIds(const QStringList& ids) {
    if (ids == m_selectedIds) {
        return;
    }
    QSet<QString> next(ids.cbegin(), ids.cend());
    // The sheet's cloud shows a chosen tag even without entries: only a tag that comes or goes so
    // changes its chips.
    bool chipsChange = false;
    if (m_usedOnly) {
        const auto comesOrGoes = [this](const QString& id, bool chosen) {
            const int at = indexOf(id);
            // A newly chosen tag matters if it has no chip yet; one no longer chosen matters if
            // its chip has no entries to keep it. An id missing from the list also counts as
            // coming, but rebuild then finds the same chips and resets nothing.
            return chosen ? at < 0 : at >= 0 && tagOf(m_chips[static_cast<size_t>(at)]).linkCount < 1;
        };
        for (const QString& id : std::as_const(next)) {
            // indexOf walks the chips, so it runs only for ids that differ between the two sets,
            // and no more once a change is found.
            chipsChange = chipsChange || (!m_selectedSet.contains(id) && comesOrGoes(id, true));
        }
        for (const QString& id : std::as_const(m_selectedSet)) {
            chipsChange = chipsChange || (!next.contains(id) && comesOrGoes(id, false));
        }
    }
    // The new ids must be in place before rebuild, which reads them to pick the chips, while the
    // comparison above needed the old set.
    m_selectedIds = ids;
    m_selectedSet = std::move(next);
    ++m_selectionRevision;
    if (chipsChange) {
        rebuild();
    }
    emit selectedIdsChanged();
}

void TagCloudModel::setUsedOnly(bool usedOnly) {
    if (usedOnly == m_usedOnly) {
        return;
    }
    m_usedOnly = usedOnly;
    rebuild();
    emit usedOnlyChanged();
}

void TagCloudModel::setSearch(const QString& search) {
    if (search == m_search) {
        return;
    }
    m_search = search;
    // The search has no effect on the used-only cloud. It is still stored, and applies once
    // setUsedOnly(false) rebuilds.
    if (!m_usedOnly) {
        rebuild();
    }
    emit searchChanged();
}

void TagCloudModel::setShowCount(bool showCount) {
    if (showCount == m_showCount) {
        return;
    }
    m_showCount = showCount;
    measure();
    beginResetModel();
    pack();
    endResetModel();
    emit showCountChanged();
    emit layoutChanged();
}

void TagCloudModel::setLineWidth(double width) {
    // qFuzzyCompare is of no use when one value is 0, as the width is at first; adding 1 to both
    // avoids that.
    if (qFuzzyCompare(width + 1, m_lineWidth + 1)) {
        return;
    }
    m_lineWidth = width;
    // The chips don't change here, so equal line starts mean equal lines, and a resize that moves
    // no chip leaves the view's lines alone.
    const std::vector<int> before = m_lineStarts;
    pack();
    if (m_lineStarts != before) {
        // The chips of every line may move: the view builds the lines in sight again.
        beginResetModel();
        endResetModel();
        emit layoutChanged();
    }
    emit lineWidthChanged();
}

void TagCloudModel::rebuild() {
    // Read through a constant reference only: a write access would copy every record.
    QList<TagEntity> source;
    if (m_tags && m_tags->hasValue() && !m_tags->hasError()) {
        source = m_tags->items();
    }
    const QList<TagEntity>& tags = source;
    const std::vector<int> rows = m_usedOnly ? tagCloudRows(tags, m_selectedIds) : tagSearchRows(tags, m_search);
    int maxCount = 0;
    for (const int row : rows) {
        maxCount = std::max(maxCount, tags[row].linkCount);
    }
    std::vector<Chip> chips;
    chips.reserve(rows.size());
    for (const int row : rows) {
        chips.push_back(Chip{row, tagFontSize(tags[row].linkCount, maxCount), 0});
    }
    // The same chips (as after a reload that changed nothing shown) keep the lines and the focus in
    // them; they read the new list from now on.
    const bool same = chips.size() == m_chips.size() &&
                      std::equal(chips.cbegin(), chips.cend(), m_chips.cbegin(), [&](const Chip& a, const Chip& b) {
                          // tagOf reads the old m_source, so this comparison has to come before
                          // the new list is stored.
                          const TagEntity& was = tagOf(b);
                          const TagEntity& now = tags[a.row];
                          return now.id == was.id && now.name == was.name && now.linkCount == was.linkCount &&
                                 a.fontSize == b.fontSize;
                      });
    if (same) {
        for (size_t i = 0; i < chips.size(); ++i) {
            // A tag may have moved in the list, say from position 4 to 5 after an unused one was
            // added before it. Only the position is taken over; the measured width still holds.
            m_chips[i].row = chips[i].row;
        }
        m_source = std::move(source);
        return;
    }
    resetTo(std::move(source), std::move(chips));
}

void TagCloudModel::resetTo(QList<TagEntity> source, std::vector<Chip> chips) {
    beginResetModel();
    m_source = std::move(source);
    m_chips = std::move(chips);
    // pack adds up the widths that measure stores, so this order matters.
    measure();
    pack();
    endResetModel();
    emit layoutChanged();
}

void TagCloudModel::measure() {
    for (Chip& chip : m_chips) {
        // Measured as a chosen chip draws (the wider weight), so that choosing one moves no chip.
        // The view's text takes the size in whole pixels.
        const TagEntity& tag = tagOf(chip);
        // The cast cuts 14.5 to 14 pixels. A name 40.3 wide takes 60.3 with its padding; a count
        // 12.5 wide adds 16.5 with the gap, and 76.8 is rounded up to 77.
        double width = 2 * kChipPadding + m_measure.width(tag.name, static_cast<int>(chip.fontSize), true);
        if (m_showCount && tag.linkCount > 0) {
            width += kCountGap + m_measure.numberWidth(tag.linkCount, kCountPixelSize, false);
        }
        chip.width = std::ceil(width);
    }
}

void TagCloudModel::pack() {
    m_lineStarts.clear();
    m_lineOfChip.assign(m_chips.size(), 0);
    // Until the view gives a width there are no lines, though the chips stay and chipCount still
    // counts them.
    if (m_lineWidth <= 0) {
        return;
    }
    double used = 0;
    for (size_t i = 0; i < m_chips.size(); ++i) {
        const double width = m_chips[i].width;
        // For a width of 100 and chips of 40, 50 and 30, the second ends at 98 and fits; the third
        // would end at 136 and opens a new line, so the starts are 0 and 2. A chip wider than the
        // line gets a line of its own.
        if (m_lineStarts.empty() || used + kChipSpacing + width > m_lineWidth) {
            m_lineStarts.push_back(static_cast<int>(i));
            used = width;
        } else {
            used += kChipSpacing + width;
        }
        m_lineOfChip[i] = static_cast<int>(m_lineStarts.size()) - 1;
    }
}

int TagCloudModel::indexOf(const QString& tagId) const {
    for (size_t i = 0; i < m_chips.size(); ++i) {
        if (tagOf(m_chips[i]).id == tagId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int TagCloudModel::lineOf(int chip) const {
    // Without a line width m_lineOfChip holds zeros, so the check for empty starts is what gives
    // -1 then.
    return chip >= 0 && chip < static_cast<int>(m_lineOfChip.size()) && !m_lineStarts.empty() ? m_lineOfChip[chip]
                                                                                                 : -1;
}

int TagCloudModel::firstOf(int line) const {
    return line >= 0 && line < lineCount() ? m_lineStarts[static_cast<size_t>(line)] : -1;
}

int TagCloudModel::chipsIn(int line) const {
    if (line < 0 || line >= lineCount()) {
        return 0;
    }
    // A line ends where the next one starts, the last one at the end of the chips: starts 0 and 2
    // with three chips give 2 and 1.
    const int end = line + 1 < lineCount() ? m_lineStarts[static_cast<size_t>(line) + 1] : chipCount();
    return end - m_lineStarts[static_cast<size_t>(line)];
}

int TagCloudModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : lineCount(); }

QVariant TagCloudModel::data(const QModelIndex& index, int role) const {
    // Ensures that the row lies within the lines, which makes the unchecked access to m_lineStarts
    // below valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const int first = m_lineStarts[static_cast<size_t>(index.row())];
    switch (role) {
    // Added to a chip's place in its line, this gives the chip number that lineOf takes and
    // indexOf returns.
    case FirstRole: return first;
    case ChipsRole: {
        QVariantList chips;
        const int end = first + chipsIn(index.row());
        chips.reserve(end - first);
        for (int i = first; i < end; ++i) {
            const Chip& chip = m_chips[static_cast<size_t>(i)];
            const TagEntity& tag = tagOf(chip);
            chips.append(QVariantMap{{QStringLiteral("id"), tag.id},
                                     {QStringLiteral("name"), tag.name},
                                     {QStringLiteral("linkCount"), tag.linkCount},
                                     {QStringLiteral("fontSize"), chip.fontSize}});
        }
        return chips;
    }
    default: return {};
    }
}

QHash<int, QByteArray> TagCloudModel::roleNames() const { return {{FirstRole, "first"}, {ChipsRole, "chips"}}; }

} // namespace qn
