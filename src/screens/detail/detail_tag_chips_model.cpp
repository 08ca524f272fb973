/*
 * Keeps a tag list twice: as given, to compare the next list with, and sorted for display, to
 * answer the view. setTags resets the rows only when the comparison fails, and data then reads the
 * sorted copy by row number.
 */
#include "screens/detail/detail_tag_chips_model.h"

#include "state/detail/link_detail_rules.h"

#include <algorithm>

namespace qn {

DetailTagChipsModel::DetailTagChipsModel(QObject* parent) : QAbstractListModel(parent) {}

bool DetailTagChipsModel::setTags(const QList<TagEntity>& tags) {
    // Sizes are compared first, so std::equal cannot run past the end of m_given.
    const bool same = tags.size() == m_given.size() &&
                      (tags.constData() == m_given.constData() ||
                       std::equal(tags.cbegin(), tags.cend(), m_given.cbegin(), [](const TagEntity& a, const TagEntity& b) {
                           return a.id == b.id && a.name == b.name && a.linkCount == b.linkCount;
                       }));
    if (same) {
        return false;
    }
    const int before = count();
    beginResetModel();
    m_given = tags;
    m_tags = link_detail_rules::tagsByLinkCount(tags);
    endResetModel();
    // Sent after the reset has ended; three tags replaced by three others change the rows but not
    // the count.
    if (count() != before) {
        emit countChanged();
    }
    return true;
}

int DetailTagChipsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant DetailTagChipsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    switch (role) {
    case LabelRole:
    case Qt::DisplayRole: return link_detail_rules::tagChipLabel(m_tags.at(index.row()));
    case HighlightedRole: return index.row() == 0;
    default: return {};
    }
}

QHash<int, QByteArray> DetailTagChipsModel::roleNames() const {
    return {{LabelRole, "label"}, {HighlightedRole, "highlighted"}};
}

} // namespace qn
