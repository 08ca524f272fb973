/*
 * Keeps a list as an order of ids plus a hash of entries by id, and answers each role of a row
 * from the entry kept for it. Entries go in through storeEntities() first; then showIds() brings
 * in a new order, or entriesStored() announces them when the order stays. showIds() compares the
 * shown ids with the new ones and picks the smallest announcement that fits: none, one run, a diff
 * or a reset. Throughout, m_loaded is the length of the leading run of rows that have their entry,
 * and it is recounted before a row change is closed.
 */
#include "state/home/link_rows_model.h"

#include "core/errors/app_exception.h"
#include "state/components/card_rules.h"
#include "state/filter/link_filter_notifier.h"

#include <QHash>
#include <QVariantList>

#include <algorithm>
#include <optional>

namespace qn {

namespace {

// An absent value becomes an invalid QVariant, so it stays distinct from an empty string.
QVariant text(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }

// A card shows a few lines of tags at most, and an entry may carry thousands: a row hands the
// card its first tags (and the invalid-link mark, wherever it stands, which the card shows as a
// state of its own) and `tagCount` counts them all.
constexpr int kLinkRowTagLimit = 200;
// After the model's own roles; not one of the enumeration, which the screens need not name.
constexpr int kLinkRowTagCountRole = LinkRowsModel::UserIdRole + 1;

QVariantMap linkRowTagMap(const TagEntity& tag) {
    return QVariantMap{{QStringLiteral("id"), tag.id},
                       {QStringLiteral("name"), tag.name},
                       {QStringLiteral("linkCount"), tag.linkCount}};
}

// With 5000 tags and the invalid-link mark at position 3000, the result has 201 maps: the first
// 200 and the mark. Tags past the limit are looked at only for that mark.
QVariantList tagList(const QList<TagEntity>& tags) {
    QVariantList out;
    out.reserve(std::min<qsizetype>(tags.size(), kLinkRowTagLimit + 1));
    for (qsizetype i = 0; i < tags.size(); ++i) {
        if (i < kLinkRowTagLimit) {
            out.append(linkRowTagMap(tags.at(i)));
        } else if (card_rules::isInvalidLinkTagName(tags.at(i).name)) {
            out.append(linkRowTagMap(tags.at(i)));
            // One mark past the limit is enough, and stopping here keeps the list within the 201
            // places reserved.
            break;
        }
    }
    return out;
}

// A display summary of blanks only counts as none. The content summary is handed on untrimmed, and
// an entry with neither gives an empty string, not an invalid value.
QString summaryOf(const LinkEntity& link) {
    if (link.displaySummary && !link.displaySummary->trimmed().isEmpty()) {
        return link.displaySummary->trimmed();
    }
    return link.contentSummary.value_or(QString());
}

// Serves both data() and linkToVariantMap(), so a field reads the same in a list and in the
// detail's map. A role without a case gives an invalid QVariant.
QVariant roleValue(const LinkEntity& link, int role) {
    switch (role) {
    case Qt::DisplayRole:
    case LinkRowsModel::TitleRole: return link.listTitle();
    case LinkRowsModel::IdRole: return link.id;
    case LinkRowsModel::UrlRole: return text(link.url);
    case LinkRowsModel::DescriptionRole: return text(link.description);
    case LinkRowsModel::SummaryRole: return summaryOf(link);
    case LinkRowsModel::CategoryIdRole: return text(link.categoryId);
    case LinkRowsModel::SourceTypeRole: return link.sourceType;
    case LinkRowsModel::ContentTypeRole: return contentTypeName(classifyContentType(link));
    case LinkRowsModel::IsFavoriteRole: return link.isFavorite;
    case LinkRowsModel::IsReadRole: return link.isRead;
    case LinkRowsModel::IsPrivateRole: return link.isPrivate;
    case LinkRowsModel::CreatedAtRole: return link.createdAt;
    case LinkRowsModel::UpdatedAtRole: return link.updatedAt;
    case LinkRowsModel::AiProcessingStateRole: return link.aiProcessingState;
    case LinkRowsModel::LocalMediaPathRole: return text(link.localMediaPath);
    case LinkRowsModel::WorkspaceIdRole: return text(link.workspaceId);
    case LinkRowsModel::TagsRole: return tagList(link.tags);
    case LinkRowsModel::HttpStatusCodeRole: return link.httpStatusCode ? QVariant(*link.httpStatusCode) : QVariant();
    case LinkRowsModel::ContentLanguageRole: return text(link.contentLanguage);
    case LinkRowsModel::IsTeamLinkRole: return link.isTeamLink();
    case LinkRowsModel::StoredTitleRole: return link.title;
    case LinkRowsModel::RemoteMediaPathRole: return text(link.remoteMediaPath);
    case LinkRowsModel::AiProcessingErrorRole: return text(link.aiProcessingError);
    case LinkRowsModel::SyncBlockedReasonRole: return text(link.syncBlockedReason);
    case LinkRowsModel::UserIdRole: return link.userId;
    case kLinkRowTagCountRole: return static_cast<int>(link.tags.size());
    default: return {};
    }
}

// Built once, on first use. A new role needs a name here as well as a case in roleValue(): without
// the name neither the views' role names nor the map have it, and without the case its key holds
// an invalid value.
const QHash<int, QByteArray>& roles() {
    static const QHash<int, QByteArray> names{
        {LinkRowsModel::IdRole, "id"},
        {LinkRowsModel::TitleRole, "title"},
        {LinkRowsModel::UrlRole, "url"},
        {LinkRowsModel::DescriptionRole, "description"},
        {LinkRowsModel::SummaryRole, "summary"},
        {LinkRowsModel::CategoryIdRole, "categoryId"},
        {LinkRowsModel::SourceTypeRole, "sourceType"},
        {LinkRowsModel::ContentTypeRole, "contentType"},
        {LinkRowsModel::IsFavoriteRole, "isFavorite"},
        {LinkRowsModel::IsReadRole, "isRead"},
        {LinkRowsModel::IsPrivateRole, "isPrivate"},
        {LinkRowsModel::CreatedAtRole, "createdAt"},
        {LinkRowsModel::UpdatedAtRole, "updatedAt"},
        {LinkRowsModel::AiProcessingStateRole, "aiProcessingState"},
        {LinkRowsModel::LocalMediaPathRole, "localMediaPath"},
        {LinkRowsModel::WorkspaceIdRole, "workspaceId"},
        {LinkRowsModel::TagsRole, "tags"},
        {LinkRowsModel::HttpStatusCodeRole, "httpStatusCode"},
        {LinkRowsModel::ContentLanguageRole, "contentLanguage"},
        {LinkRowsModel::IsTeamLinkRole, "isTeamLink"},
        {LinkRowsModel::StoredTitleRole, "storedTitle"},
        {LinkRowsModel::RemoteMediaPathRole, "remoteMediaPath"},
        {LinkRowsModel::AiProcessingErrorRole, "aiProcessingError"},
        {LinkRowsModel::SyncBlockedReasonRole, "syncBlockedReason"},
        {LinkRowsModel::UserIdRole, "userId"},
        {kLinkRowTagCountRole, "tagCount"},
    };
    return names;
}

// Contiguous runs [first, last] of the positions in [begin, end) for which pick holds.
template <typename Pick>
std::vector<std::pair<int, int>> runs(int begin, int end, Pick pick) {
    // Positions are visited in ascending order, so comparing with the end of the last run is
    // enough: picks 3, 4 and 7 give [3, 4] and [7, 7].
    std::vector<std::pair<int, int>> out;
    for (int i = begin; i < end; ++i) {
        if (!pick(i)) {
            continue;
        }
        if (!out.empty() && out.back().second == i - 1) {
            out.back().second = i;
        } else {
            out.emplace_back(i, i);
        }
    }
    return out;
}

// The rows removed from the old middle and inserted into the new one, as runs; none when the
// middle is no longer a few insertions and removals (kept rows changed places, or too many runs).
struct DiffPlan {
    // Positions in the old list before anything is removed, both ends included.
    std::vector<std::pair<int, int>> removals;
    // Positions in the new list, both ends included.
    std::vector<std::pair<int, int>> insertions;
};

// Looks up each old middle id in the new middle: not found means removed, and new positions nobody
// claimed are insertions. Shown a b c d e and new a c x d e share the prefix a and the suffix d e,
// so b c is compared with c x: the plan removes [1, 1] and inserts [2, 2].
std::optional<DiffPlan> diffPlan(const QStringList& oldIds, const QStringList& newIds, int prefix, int oldEnd,
                                 int newEnd) {
    QHash<QString, int> newPosition;
    newPosition.reserve(newEnd - prefix);
    for (int j = prefix; j < newEnd; ++j) {
        newPosition.insert(newIds.at(j), j);
    }
    std::vector<bool> kept(static_cast<size_t>(newEnd - prefix), false);
    std::vector<bool> removed(static_cast<size_t>(oldEnd - prefix), false);
    int lastKept = -1;
    for (int i = prefix; i < oldEnd; ++i) {
        const int j = newPosition.value(oldIds.at(i), -1);
        if (j < 0) {
            removed[static_cast<size_t>(i - prefix)] = true;
            continue;
        }
        // Kept rows must come in the same order in both lists. If b c becomes c b, b is found at
        // the later position and c then falls before it, which insertions and removals of other
        // rows cannot express.
        if (j < lastKept) {
            return std::nullopt;
        }
        lastKept = j;
        kept[static_cast<size_t>(j - prefix)] = true;
    }
    DiffPlan plan;
    plan.removals = runs(prefix, oldEnd, [&](int i) { return removed[static_cast<size_t>(i - prefix)]; });
    plan.insertions = runs(prefix, newEnd, [&](int j) { return !kept[static_cast<size_t>(j - prefix)]; });
    // Both kinds count together: 40 removed and 24 inserted runs still pass, one more does not.
    if (static_cast<int>(plan.removals.size() + plan.insertions.size()) > LinkRowsModel::kMaxDiffRuns) {
        return std::nullopt;
    }
    return plan;
}

} // namespace

QVariantMap linkToVariantMap(const LinkEntity& link) {
    QVariantMap map;
    for (auto it = roles().cbegin(); it != roles().cend(); ++it) {
        map.insert(QString::fromLatin1(it.value()), roleValue(link, it.key()));
    }
    return map;
}

LinkRowsModel::LinkRowsModel(QObject* parent) : EntityListModelBase(parent) {}

// The reference points into the entry hash or to a shared empty entry, so use it before entries
// are stored or dropped again.
const LinkEntity& LinkRowsModel::linkAt(int row) const {
    static const LinkEntity kNotLoaded;
    const auto it = m_entities.constFind(m_ids.at(row));
    return it == m_entities.cend() ? kNotLoaded : *it;
}

QVariant LinkRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    const QString& id = m_ids.at(index.row());
    const auto it = m_entities.constFind(id);
    // The id is known from the order alone, so a view can identify a row whose entry has yet to
    // arrive.
    if (it == m_entities.cend()) {
        return role == IdRole ? QVariant(id) : QVariant();
    }
    return roleValue(*it, role);
}

QHash<int, QByteArray> LinkRowsModel::roleNames() const { return roles(); }

// Covers the leading loaded rows only; entries kept for rows further down, past a gap, are left
// out.
QList<LinkEntity> LinkRowsModel::links() const {
    QList<LinkEntity> out;
    out.reserve(m_loaded);
    for (int row = 0; row < m_loaded; ++row) {
        out.append(m_entities.value(m_ids.at(row)));
    }
    return out;
}

// Ids and entries are not touched, so the rows stay on show during the reload.
void LinkRowsModel::markLoading() {
    if (setState(m_state.reloading())) {
        emit stateChanged();
    }
}

void LinkRowsModel::markError(std::exception_ptr error) {
    // Worked out before the next call, which moves the error away.
    const QString text = describeError(error);
    if (setState(m_state.withError(std::move(error), text))) {
        emit stateChanged();
    }
}

// The new state is stored even when the answer is false. A second failure with the same text
// therefore raises no signal, yet error() returns the newer exception.
bool LinkRowsModel::setState(AsyncValue<std::monostate> state) {
    const bool changed = state.status() != m_state.status() || state.hasValue() != m_state.hasValue() ||
                         state.errorText() != m_state.errorText();
    m_state = std::move(state);
    return changed;
}

void LinkRowsModel::showRows(QList<LinkEntity> source, std::vector<int> rows) {
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(rows.size()));
    QHash<QString, LinkEntity> entities;
    entities.reserve(static_cast<qsizetype>(rows.size()));
    for (int row : rows) {
        const LinkEntity& link = source.at(row);
        ids.append(link.id);
        entities.insert(link.id, link);
    }
    // Put in place before the new order is shown, because the loaded count is taken by looking up
    // each id here.
    m_entities = std::move(entities);
    showIds(std::move(ids), nullptr);
}

void LinkRowsModel::storeEntities(const QList<LinkEntity>& links) {
    for (const LinkEntity& link : links) {
        m_entities.insert(link.id, link);
    }
}

// Does not recount m_loaded; the next showIds() or entriesStored() does.
void LinkRowsModel::dropEntities(const QSet<QString>& ids) {
    for (const QString& id : ids) {
        m_entities.remove(id);
    }
}

void LinkRowsModel::showIds(QStringList ids, const QSet<QString>* changed) {
    const int loadedBefore = m_loaded;
    const int before = count();
    const int n = before;
    const int m = static_cast<int>(ids.size());

    if (n == 0 && m == 0) {
        m_ids = std::move(ids);
    } else if (n == 0 || m == 0) {
        reset(std::move(ids));
    } else {
        // What stays at both ends needs no structural change; only the middle is compared.
        int prefix = 0;
        while (prefix < n && prefix < m && m_ids.at(prefix) == ids.at(prefix)) {
            ++prefix;
        }
        int suffix = 0;
        // The bounds keep the suffix from overlapping the prefix. For two equal lists of two rows
        // the prefix is 2 and the suffix stays 0; without the bounds it would reach 2 and the
        // middle would be -2 rows.
        while (suffix < n - prefix && suffix < m - prefix && m_ids.at(n - 1 - suffix) == ids.at(m - 1 - suffix)) {
            ++suffix;
        }
        const int oldMiddle = n - prefix - suffix;
        const int newMiddle = m - prefix - suffix;
        if (oldMiddle == 0 && newMiddle == 0) {
            m_ids = std::move(ids);
            updateLoaded();
            announceChanged(changed, 0);
        } else if (oldMiddle == 0 || newMiddle == 0) {
            // One run inserted or removed (the rest of a list read after its first rows, a block
            // deleted): one announcement, whatever its length.
            if (newMiddle > 0) {
                // If 100 rows grow to 5000 with the first 100 unchanged, prefix is 100 and
                // newMiddle 4900, so rows 100 to 4999 are announced. The ids and the loaded count
                // change before the end call, as views read the model again when it signals.
                beginInsertRows(QModelIndex(), prefix, prefix + newMiddle - 1);
                m_ids = std::move(ids);
                updateLoaded();
                endInsertRows();
            } else {
                beginRemoveRows(QModelIndex(), prefix, prefix + oldMiddle - 1);
                m_ids = std::move(ids);
                updateLoaded();
                endRemoveRows();
            }
            announceChanged(changed, 0);
        } else if (std::max(oldMiddle, newMiddle) > kMaxDiffRows) {
            // Reached only when both middles have rows, so a single long run is never reset for
            // its length. A middle of exactly 1000 rows still gets the diff.
            reset(std::move(ids));
        } else {
            // A diff that turns out to be a new order becomes one reset, which needs no announcement.
            const bool resets = !diffPlan(m_ids, ids, prefix, n - suffix, m - suffix);
            // Changes m_ids and may move ids away, so whether it resets had to be settled before
            // this call.
            applyDiff(ids, prefix, n - suffix, m - suffix);
            if (!resets) {
                announceChanged(changed, 0);
            }
        }
    }
    updateLoaded();
    // setState() stands first because it also stores the loaded state: behind the count test, a
    // changed count would skip it.
    if (setState(m_state.withValue(std::monostate{})) || count() != before) {
        emit stateChanged();
    }
    emit rowsShown();
    if (m_loaded != loadedBefore) {
        emit loadedCountChanged();
    }
}

// Announces from row `from` to the end: as one range without a set, otherwise row by row for the
// ids in it. An id in the set that is not listed makes the walk run to the last row.
void LinkRowsModel::announceChanged(const QSet<QString>* changed, int from) {
    const int to = count();
    if (to <= from) {
        return;
    }
    if (!changed) {
        emit dataChanged(index(from), index(to - 1));
        return;
    }
    // Entries are kept for the first rows and for rows further down that a view showed: the walk
    // goes on past the loaded ones, and stops once every changed entry has been met. A row without
    // its entry shows none before or after: nothing to announce there.
    qsizetype met = 0;
    for (int row = from; row < to && met < changed->size(); ++row) {
        const QString& id = m_ids.at(row);
        if (changed->contains(id)) {
            ++met;
            if (m_entities.contains(id)) {
                emit dataChanged(index(row), index(row));
            }
        }
    }
}

// The count is refreshed first, so a view that reacts to dataChanged already reads the current
// loadedCount().
void LinkRowsModel::entriesStored(const QSet<QString>& ids) {
    const int before = m_loaded;
    updateLoaded();
    announceChanged(&ids, 0);
    if (m_loaded != before) {
        emit loadedCountChanged();
    }
}

// Stops at the first gap: with entries for rows 0 to 99 and 300 to 350 the count is 100. It emits
// nothing; showIds() and entriesStored() compare the count before and after and signal the change.
void LinkRowsModel::updateLoaded() {
    int loaded = 0;
    while (loaded < m_ids.size() && m_entities.contains(m_ids.at(loaded))) {
        ++loaded;
    }
    if (loaded != m_loaded) {
        m_loaded = loaded;
    }
}

void LinkRowsModel::applyDiff(QStringList& ids, int prefix, int oldEnd, int newEnd) {
    const std::optional<DiffPlan> plan = diffPlan(m_ids, ids, prefix, oldEnd, newEnd);
    if (!plan) {
        // Rows changed places, or too many edits: a new order.
        reset(std::move(ids));
        return;
    }
    const auto& removals = plan->removals;
    const auto& insertions = plan->insertions;
    // Back to front, so that removing a run leaves the positions of the runs still to come as the
    // plan has them.
    for (auto it = removals.rbegin(); it != removals.rend(); ++it) {
        beginRemoveRows(QModelIndex(), it->first, it->second);
        m_ids.remove(it->first, it->second - it->first + 1);
        updateLoaded();
        endRemoveRows();
    }
    // The rows left are the prefix, the kept middle rows and the suffix, all in the new order.
    for (const auto& [first, last] : insertions) {
        // Front to back, so all rows before `first` already stand as in the new list and the new
        // position is also the current one. In a c d e, inserting x at 2 gives a c x d e.
        beginInsertRows(QModelIndex(), first, last);
        QStringList next;
        next.reserve(m_ids.size() + last - first + 1);
        next.append(m_ids.mid(0, first));
        next.append(ids.mid(first, last - first + 1));
        next.append(m_ids.mid(first));
        m_ids = std::move(next);
        updateLoaded();
        endInsertRows();
    }
    // The order is already the same by now, so this assignment needs no announcement.
    m_ids = std::move(ids);
}

void LinkRowsModel::reset(QStringList ids) {
    beginResetModel();
    m_ids = std::move(ids);
    // Recounted inside the reset, since views read the rows afresh once it ends.
    updateLoaded();
    endResetModel();
}

} // namespace qn
