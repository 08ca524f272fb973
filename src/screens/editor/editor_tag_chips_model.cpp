/*
 * Breaks the chosen tags' chips into lines and offers each line as a row. Two lists carry the
 * state: `m_widths` has a width per chip, and `m_starts` has the first chip of each line, as an
 * index into it. Signals of the tags object lead to `rebuild`, `appended` or `removed`, which
 * update the widths first; `breaksFrom` then works out the lines from them, and `applyBreaks` or a
 * model reset tells the view. Ids and names are not kept here but read from the tags object when
 * asked for.
 */
#include "screens/editor/editor_tag_chips_model.h"

#include <QFontMetricsF>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace qn {

EditorTagChipsModel::EditorTagChipsModel(QObject* parent)
    : QAbstractListModel(parent), m_metrics(std::make_unique<QFontMetricsF>(m_font)) {
    // The array starts as zeros, which `measure` would take for measured advances.
    m_advances.fill(-1);
}

// Defined here because the header only declares `QFontMetricsF`, and the `unique_ptr` needs the
// whole type to delete it.
EditorTagChipsModel::~EditorTagChipsModel() = default;

void EditorTagChipsModel::componentComplete() {
    // Cleared first, as `rebuild` returns at once while it is set.
    m_building = false;
    rebuild();
}

void EditorTagChipsModel::setTags(LinkEditorTags* tags) {
    if (tags == m_tags) {
        return;
    }
    disconnect(m_resetConnection);
    disconnect(m_appendConnection);
    disconnect(m_removeConnection);
    m_tags = tags;
    if (LinkEditorTags* chosen = m_tags.data()) {
        m_resetConnection = connect(chosen, &LinkEditorTags::chosenReset, this, &EditorTagChipsModel::rebuild);
        m_appendConnection = connect(chosen, &LinkEditorTags::chosenAppended, this, &EditorTagChipsModel::appended);
        m_removeConnection = connect(chosen, &LinkEditorTags::chosenRemoved, this, &EditorTagChipsModel::removed);
    }
    // The rows are made before the signal, so a handler of `tagsChanged` finds those of the new
    // object; without one the model becomes empty.
    rebuild();
    emit tagsChanged();
}

void EditorTagChipsModel::setFont(const QFont& font) {
    if (font == m_font) {
        return;
    }
    m_font = font;
    m_metrics = std::make_unique<QFontMetricsF>(m_font);
    // The kept advances belong to the old font and have to be measured again.
    m_advances.fill(-1);
    rebuild();
    emit fontChanged();
}

void EditorTagChipsModel::setLineWidth(double width) {
    if (width == m_lineWidth) {
        return;
    }
    m_lineWidth = width;
    // The widths stay; only the breaks move.
    if (!m_building) {
        applyBreaks(breaksFrom(0), 0);
    }
    emit lineWidthChanged();
}

double EditorTagChipsModel::measure(const QString& name) {
    double width = 0;
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        // One character outside the table, such as half of a surrogate pair, drops the sum so far:
        // the whole label's width replaces it.
        if (unit < 0x20 || unit >= m_advances.size()) {
            width = m_metrics->horizontalAdvance(name);
            break;
        }
        if (m_advances[unit] < 0) {
            m_advances[unit] = m_metrics->horizontalAdvance(c);
        }
        width += m_advances[unit];
    }
    // A label that adds up to 41.3 counts as 42 + 2 + 48 = 92.
    return std::ceil(width) + kLabelSlack + kChipExtra;
}

void EditorTagChipsModel::rebuild() {
    if (m_building) {
        return;
    }
    const LinkEditorTags* chosen = m_tags.data();
    const int before = count();
    const int chipsBefore = chipCount();
    beginResetModel();
    m_widths.clear();
    if (chosen) {
        m_widths.reserve(chosen->chosen().size());
        for (const TagEntity& tag : chosen->chosen()) {
            m_widths.append(measure(tag.name));
        }
    }
    m_starts.clear();
    m_starts = breaksFrom(0);
    endResetModel();
    // Sent after the reset has ended, so that listeners read the finished lines.
    if (count() != before) {
        emit countChanged();
    }
    if (chipCount() != chipsBefore) {
        emit chipCountChanged();
    }
}

QList<int> EditorTagChipsModel::breaksFrom(int from) const {
    // Before the view has a width there are no lines (not a line for each chip).
    if (m_lineWidth <= 0) {
        return {};
    }
    // Lines before `from` are kept, and filling goes on at the first chip of line `from`. When
    // there is no such line, it starts at chip 0 if no lines are kept, else after the last chip,
    // where nothing is left to do.
    QList<int> starts = m_starts.mid(0, std::min<qsizetype>(from, m_starts.size()));
    int chip = from < count() ? m_starts.at(from) : (starts.isEmpty() ? 0 : lineEnd(count() - 1));
    double used = 0;
    bool lineOpen = false;
    for (; chip < chipCount(); ++chip) {
        // With a line width of 200, chips of 92, 92 and 60 give the starts 0 and 2: the second
        // ends at 92 + 8 + 92 = 192, the third would end at 260.
        const double width = m_widths.at(chip);
        // A chip wider than the line has the line to itself.
        if (!lineOpen || used + kChipSpacing + width > m_lineWidth) {
            starts.append(chip);
            used = width;
            lineOpen = true;
        } else {
            used += kChipSpacing + width;
        }
    }
    return starts;
}

// Rows come and go at the end only, wherever the change was, and the lines from `from` on are
// reported as changed. Going from 5 lines to 4 with `from` 2 removes row 4 and reports rows 2 and
// 3. `m_starts` is replaced between the begin and end calls, as Qt's models require.
void EditorTagChipsModel::applyBreaks(const QList<int>& starts, int from) {
    const int before = count();
    const int after = static_cast<int>(starts.size());
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_starts = starts;
        endRemoveRows();
    } else if (after > before) {
        beginInsertRows({}, before, after - 1);
        m_starts = starts;
        endInsertRows();
    } else {
        m_starts = starts;
    }
    // The lines that stood before, from the first that may have moved, show other chips now.
    const int changedTo = std::min(before, after) - 1;
    // Inserted rows are left out, since the view reads them anyway; with no lines before or after,
    // `changedTo` is -1 and nothing is sent.
    if (from <= changedTo) {
        emit dataChanged(index(from), index(changedTo), {ChipsRole});
    }
    if (after != before) {
        emit countChanged();
    }
}

void EditorTagChipsModel::appended(int chip) {
    const LinkEditorTags* chosen = m_tags.data();
    // Only a chip right behind the measured ones can be added alone; any other index means the
    // widths do not match the list, so all are measured again.
    if (!chosen || chip != chipCount()) {
        rebuild();
        return;
    }
    m_widths.append(measure(chosen->chosen().at(chip).name));
    // A chip at the end can only join the last line or open a new one, so the earlier breaks stay.
    applyBreaks(breaksFrom(std::max(0, count() - 1)), std::max(0, count() - 1));
    emit chipCountChanged();
}

void EditorTagChipsModel::removed(int chip) {
    if (chip < 0 || chip >= chipCount()) {
        rebuild();
        return;
    }
    // Asked before the width goes, while `m_starts` and `m_widths` still agree.
    const int line = lineOf(chip);
    m_widths.removeAt(chip);
    // The line before may take the first chips of this one now.
    const int from = std::max(0, line - 1);
    // Lines further up stay as they are, because the chip that did not fit on them is still there.
    // With the starts 0, 3 and 5, taking out chip 5 breaks anew from chip 3.
    applyBreaks(breaksFrom(from), from);
    emit chipCountChanged();
}

int EditorTagChipsModel::lineEnd(int line) const { return line + 1 < count() ? m_starts.at(line + 1) : chipCount(); }

int EditorTagChipsModel::lineOf(int chip) const {
    if (chip < 0 || chip >= chipCount()) {
        return -1;
    }
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), chip);
    return static_cast<int>(after - m_starts.cbegin()) - 1;
}

double EditorTagChipsModel::chipMiddle(int chip) const {
    const int line = lineOf(chip);
    if (line < 0) {
        return 0;
    }
    double x = 0;
    for (int i = m_starts.at(line); i < chip; ++i) {
        x += m_widths.at(i) + kChipSpacing;
    }
    // For widths of 92 and 60, the second chip's middle is 92 + 8 + 30 = 130, on the same scale as
    // the x of `chipNear`.
    return x + m_widths.at(chip) / 2;
}

int EditorTagChipsModel::chipNear(int line, double x) const {
    if (line < 0 || line >= count()) {
        return -1;
    }
    int nearest = m_starts.at(line);
    double best = -1;
    double left = 0;
    for (int chip = m_starts.at(line); chip < lineEnd(line); ++chip) {
        const double distance = std::abs(left + m_widths.at(chip) / 2 - x);
        // A negative `best` means no chip was looked at yet; at equal distance the chip further
        // left stays.
        if (best < 0 || distance < best) {
            best = distance;
            nearest = chip;
        }
        left += m_widths.at(chip) + kChipSpacing;
    }
    return nearest;
}

QString EditorTagChipsModel::tagIdAt(int chip) const {
    const LinkEditorTags* chosen = m_tags.data();
    return chosen && chip >= 0 && chip < chosen->chosen().size() ? chosen->chosen().at(chip).id : QString();
}

int EditorTagChipsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant EditorTagChipsModel::data(const QModelIndex& index, int role) const {
    const LinkEditorTags* chosen = m_tags.data();
    if (role != ChipsRole || !chosen ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    QVariantList chips;
    // Capped by the list itself, so that a list shorter than the measured chips is not read past
    // its end.
    const int end = std::min<int>(lineEnd(index.row()), static_cast<int>(chosen->chosen().size()));
    for (int chip = m_starts.at(index.row()); chip < end; ++chip) {
        const TagEntity& tag = chosen->chosen().at(chip);
        chips.append(QVariantMap{{QStringLiteral("index"), chip}, {QStringLiteral("id"), tag.id}, {QStringLiteral("name"), tag.name}});
    }
    return chips;
}

QHash<int, QByteArray> EditorTagChipsModel::roleNames() const { return {{ChipsRole, "chips"}}; }

} // namespace qn
