/*
 * Supplies the rows of a link list to Qt views and keeps the loading or error state beside them.
 * The model holds a source list and m_rows, the positions in it that are shown, in display order;
 * the two must be replaced together. showRows() compares old and new ids and picks a plain data
 * update, a set of removals and insertions, or a full reset, so that views keep their place where
 * possible. Role values come from one function, used by data() and by the map form of a link.
 */
#include "state/link_rows_model.h"

#include "core/errors/app_exception.h"
#include "state/link_filter_notifier.h"

#include <QHash>
#include <QVariantList>

#include <algorithm>

namespace qn {

namespace {

// A missing value becomes an invalid QVariant, which stays distinct from an empty string.
QVariant text(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }

QVariantList tagList(const QList<TagEntity>& tags) {
    QVariantList out;
    out.reserve(tags.size());
    for (const TagEntity& tag : tags) {
        out.append(QVariantMap{{QStringLiteral("id"), tag.id},
                               {QStringLiteral("name"), tag.name},
                               {QStringLiteral("linkCount"), tag.linkCount}});
    }
    return out;
}

// A display summary of blanks counts as missing, so "  " falls through to the content summary.
// That one is returned untrimmed, or as an empty string when absent.
QString summaryOf(const LinkEntity& link) {
    if (link.displaySummary && !link.displaySummary->trimmed().isEmpty()) {
        return link.displaySummary->trimmed();
    }
    return link.contentSummary.value_or(QString());
}

// TitleRole gives the title prepared for lists, StoredTitleRole the raw field. A role not handled
// here yields an invalid QVariant, which Qt views take as no value.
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
    default: return {};
    }
}

// Built once, on first use. linkToVariantMap() walks this table, so a new role needs an entry here
// as well as a case in roleValue().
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
    };
    return names;
}

// Contiguous runs [first, last] of the positions in [begin, end) for which pick holds.
template <typename Pick>
std::vector<std::pair<int, int>> runs(int begin, int end, Pick pick) {
    std::vector<std::pair<int, int>> out;
    for (int i = begin; i < end; ++i) {
        if (!pick(i)) {
            continue;
        }
        // A position next to the last run extends it: picks at 2, 3 and 5 give [2, 3] and [5, 5].
        if (!out.empty() && out.back().second == i - 1) {
            out.back().second = i;
        } else {
            out.emplace_back(i, i);
        }
    }
    return out;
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

QVariant LinkRowsModel::data(const QModelIndex& index, int role) const {
    // isValid() does not compare the row with the present length, so an index kept from a longer
    // list has to be stopped here.
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    return roleValue(linkAt(index.row()), role);
}

QHash<int, QByteArray> LinkRowsModel::roleNames() const { return roles(); }

QList<LinkEntity> LinkRowsModel::links() const {
    QList<LinkEntity> out;
    out.reserve(count());
    for (int row : m_rows) {
        out.append(m_source.at(row));
    }
    return out;
}

QStringList LinkRowsModel::ids() const {
    QStringList out;
    out.reserve(count());
    for (int row : m_rows) {
        out.append(m_source.at(row).id);
    }
    return out;
}

// The rows are left alone, so a list that is loading again can go on showing its old entries.
void LinkRowsModel::markLoading() {
    if (setState(m_state.reloading())) {
        emit stateChanged();
    }
}

void LinkRowsModel::markError(std::exception_ptr error) {
    // The text is taken first, because the error is moved away in the next statement.
    const QString text = describeError(error);
    if (setState(m_state.withError(std::move(error), text))) {
        emit stateChanged();
    }
}

// Stores the new state in any case and reports whether status, presence of a value or error text
// differ. Emitting is left to the callers, so that showRows() can join it with a change of the row
// count.
bool LinkRowsModel::setState(AsyncValue<std::monostate> state) {
    const bool changed = state.status() != m_state.status() || state.hasValue() != m_state.hasValue() ||
                         state.errorText() != m_state.errorText();
    m_state = std::move(state);
    return changed;
}

void LinkRowsModel::showRows(QList<LinkEntity> source, std::vector<int> rows) {
    const int before = count();
    const int n = before;
    const int m = static_cast<int>(rows.size());
    const auto oldId = [this](int i) -> const QString& { return m_source.at(m_rows[static_cast<size_t>(i)]).id; };
    const auto newId = [&](int i) -> const QString& { return source.at(rows[static_cast<size_t>(i)]).id; };

    if (n == 0 && m == 0) {
        m_source = std::move(source);
    } else if (n == 0 || m == 0) {
        // With one side empty there is nothing to keep, so a reset replaces the diff.
        reset(std::move(source), std::move(rows));
    } else {
        // What stays at both ends needs no structural change; only the middle is compared.
        int prefix = 0;
        while (prefix < n && prefix < m && oldId(prefix) == newId(prefix)) {
            ++prefix;
        }
        int suffix = 0;
        // The bounds leave out the prefix, so that no row is counted at both ends. For A B against
        // A B the prefix takes both rows and the suffix must stay 0; otherwise the middle would
        // have a negative size. For A B C D against A X C D, prefix is 1 and suffix 2, leaving B
        // against X.
        while (suffix < n - prefix && suffix < m - prefix && oldId(n - 1 - suffix) == newId(m - 1 - suffix)) {
            ++suffix;
        }
        const int oldMiddle = n - prefix - suffix;
        const int newMiddle = m - prefix - suffix;
        // The ids and their order are the same, but the entries may have new contents, so the
        // whole range is announced as changed.
        if (oldMiddle == 0 && newMiddle == 0) {
            m_source = std::move(source);
            m_rows = std::move(rows);
            emit dataChanged(index(0), index(m - 1));
        } else if (std::max(oldMiddle, newMiddle) > kMaxDiffRows) {
            reset(std::move(source), std::move(rows));
        } else {
            applyDiff(source, rows, prefix, n - suffix, m - suffix);
        }
    }
    // setState() has to stand first: it stores the state, and with the count test in front a
    // changed count would skip it.
    if (setState(m_state.withValue(std::monostate{})) || count() != before) {
        emit stateChanged();
    }
    emit rowsShown();
}

// Turns the old middle rows [prefix, oldEnd) into the new ones [prefix, newEnd) with removals
// followed by insertions. An id must occur once per list, since rows are matched by id alone. The
// references let the reset paths move the list and rows out, so the caller must not use them
// afterwards.
void LinkRowsModel::applyDiff(QList<LinkEntity>& source, std::vector<int>& rows, int prefix, int oldEnd, int newEnd) {
    const int m = static_cast<int>(rows.size());
    QHash<QString, int> newPosition;
    newPosition.reserve(newEnd - prefix);
    for (int j = prefix; j < newEnd; ++j) {
        newPosition.insert(source.at(rows[static_cast<size_t>(j)]).id, j);
    }
    std::vector<int> oldToNew(static_cast<size_t>(oldEnd - prefix), -1);
    std::vector<bool> kept(static_cast<size_t>(newEnd - prefix), false);
    int lastKept = -1;
    for (int i = prefix; i < oldEnd; ++i) {
        const int j = newPosition.value(m_source.at(m_rows[static_cast<size_t>(i)]).id, -1);
        if (j < 0) {
            continue;
        }
        // Kept rows must have rising new positions. If B C becomes C B, B maps to the second place
        // and C to the first, which is a move that removals and insertions of other rows cannot
        // express.
        if (j < lastKept) {
            // Rows changed places: a new order, not a few edits.
            reset(std::move(source), std::move(rows));
            return;
        }
        lastKept = j;
        oldToNew[static_cast<size_t>(i - prefix)] = j;
        kept[static_cast<size_t>(j - prefix)] = true;
    }
    // Removals are counted in old positions and insertions in new ones, which is why they are
    // applied in opposite directions below.
    const auto removals = runs(prefix, oldEnd, [&](int i) { return oldToNew[static_cast<size_t>(i - prefix)] < 0; });
    const auto insertions = runs(prefix, newEnd, [&](int j) { return !kept[static_cast<size_t>(j - prefix)]; });
    if (static_cast<int>(removals.size() + insertions.size()) > kMaxDiffRuns) {
        reset(std::move(source), std::move(rows));
        return;
    }
    // Going from the back keeps the earlier positions valid: with runs [1, 1] and [4, 5], taking
    // out 4 to 5 first leaves row 1 where it was.
    for (auto it = removals.rbegin(); it != removals.rend(); ++it) {
        beginRemoveRows(QModelIndex(), it->first, it->second);
        m_rows.erase(m_rows.begin() + it->first, m_rows.begin() + it->second + 1);
        endRemoveRows();
    }
    // The rows left are the prefix, the kept middle rows and the suffix, all in the new order:
    // point them at the new list before anything is inserted among them.
    std::vector<int> current;
    current.reserve(rows.size());
    current.insert(current.end(), rows.begin(), rows.begin() + prefix);
    for (int j = prefix; j < newEnd; ++j) {
        if (kept[static_cast<size_t>(j - prefix)]) {
            current.push_back(rows[static_cast<size_t>(j)]);
        }
    }
    current.insert(current.end(), rows.begin() + newEnd, rows.end());
    // Until here m_rows pointed into the old list, as views may read rows during the removals.
    // List and positions now change together with no signal between them, and the row count stays
    // the same.
    m_source = std::move(source);
    m_rows = std::move(current);
    // Going from the front means that all rows before a run are already final, so new positions
    // can be used directly. For A X B Y with A and B kept, X goes in at 1, giving A X B, and then
    // Y at 3.
    for (const auto& [first, last] : insertions) {
        beginInsertRows(QModelIndex(), first, last);
        m_rows.insert(m_rows.begin() + first, rows.begin() + first, rows.begin() + last + 1);
        endInsertRows();
    }
    // Kept rows match by id, but their contents may differ, so views are told to read all rows
    // again.
    emit dataChanged(index(0), index(m - 1));
}

// Both members change between the begin and end calls, so views do not meet new positions with the
// old list. Views drop their indexes into the model here, which is why showRows() prefers smaller
// changes.
void LinkRowsModel::reset(QList<LinkEntity> source, std::vector<int> rows) {
    beginResetModel();
    m_source = std::move(source);
    m_rows = std::move(rows);
    endResetModel();
}

} // namespace qn
