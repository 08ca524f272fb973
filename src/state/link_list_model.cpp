/*
 * Turns the current user, scope, filter, sort and switches into one repository subscription and a
 * sorted selection of what it delivers. Changes of these inputs go through rebuild(), which
 * compares source keys and either opens a new subscription or works again on the list in hand. A
 * delivery enters at onList(), which stores it and drops the cached values; present() then
 * filters, sorts and passes the result to the base class. Rows are handled as positions in the
 * stored list, so the caches and row vectors are valid for that one list.
 */
#include "state/link_list_model.h"

#include "core/utils/app_logger.h"
#include "core/domain/repositories/link_repository.h"

#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace qn {

namespace {

const QString kTag = QStringLiteral("LinkListProvider");

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Keeps what follows the first dot: "A.b" gives "b", and a text without a dot gives an empty
// string.
QString fieldName(LinkSortField field) { return toString(field).section(QLatin1Char('.'), 1); }
QString directionName(SortDirection direction) { return toString(direction).section(QLatin1Char('.'), 1); }

void logCount(const QString& step, size_t n) {
    AppLogger::log(step + QStringLiteral(" → ") + QString::number(n) + QStringLiteral(" links"), kTag);
}

} // namespace

// The check comes before the first connect and dereference, so the rest of the class uses these
// pointers without testing them again. All five signals share one handler, because rebuild() works
// out from the key what a change requires.
LinkListModel::LinkListModel(Deps deps, QObject* parent) : LinkRowsModel(parent), m_deps(std::move(deps)) {
    if (!m_deps.session || !m_deps.links || !m_deps.filter || !m_deps.sort || !m_deps.privateOnly ||
        !m_deps.filesOnly) {
        throw std::invalid_argument("LinkListModel needs the session, the link repository, the filter, the sort and "
                                    "both switches");
    }
    const auto changed = [this] { rebuild(false); };
    connect(m_deps.session, &SessionScope::listScopeChanged, this, changed);
    connect(m_deps.filter, &LinkFilterNotifier::filterChanged, this, changed);
    connect(m_deps.sort, &LinkSortNotifier::sortChanged, this, changed);
    connect(m_deps.privateOnly, &LinkListSwitchNotifier::enabledChanged, this, changed);
    connect(m_deps.filesOnly, &LinkListSwitchNotifier::enabledChanged, this, changed);
    rebuild(true);
}

// Ends the subscription before the members its callbacks work on are destroyed.
LinkListModel::~LinkListModel() { m_subscription.cancel(); }

void LinkListModel::reload() { rebuild(true); }

// Two equal keys mean that the running subscription can stay. Content type, tags and sort are left
// out on purpose of the key, since they are applied to the delivered list.
LinkListModel::SourceKey LinkListModel::currentKey() const {
    const LinkFilter& filter = m_deps.filter->filter();
    SourceKey key;
    key.userId = m_deps.session->userId();
    key.scope = m_deps.session->linkListWorkspaceScope();
    key.favoritesOnly = filter.favoritesOnly;
    // With favourites only the category is not used by the watch.
    key.categoryId = filter.favoritesOnly ? std::nullopt : filter.categoryId;
    key.privateOnly = m_deps.privateOnly->enabled();
    key.filesOnly = m_deps.filesOnly->enabled();
    return key;
}

// There are three outcomes: a new watch, a new selection from the stored list, or nothing. Nothing
// happens when the key is unchanged but no list has arrived yet; the first delivery reads the
// filter and sort as they are by then.
void LinkListModel::rebuild(bool forceWatch) {
    const SourceKey key = currentKey();
    logRebuild(key);
    if (forceWatch || !m_key || !(*m_key == key)) {
        watch(key);
    } else if (m_latest) {
        present();
    }
}

void LinkListModel::logRebuild(const SourceKey& key) const {
    const LinkSort& sort = m_deps.sort->sort();
    AppLogger::log(QStringLiteral("linkListProvider rebuilding — userId=") + key.userId + QStringLiteral(", workspaceId=") +
                       key.scope.workspaceId + QStringLiteral(", filter=") + m_deps.filter->filter().toString() +
                       QStringLiteral(", privateOnly=") + flag(key.privateOnly) + QStringLiteral(", filesOnly=") +
                       flag(key.filesOnly) + QStringLiteral(", sort=") + fieldName(sort.field) + QLatin1Char('/') +
                       directionName(sort.direction),
                   kTag);
}

// The old subscription is cancelled first, so its deliveries do not mix with the new source. The
// key must be set before listening, because filtered() dereferences it. Clearing the stored list
// keeps rebuild() from presenting entries of the old source under the new key, while the rows
// already on display stay until showRows() replaces them.
void LinkListModel::watch(const SourceKey& key) {
    m_subscription.cancel();
    m_key = key;
    m_latest.reset();
    markLoading();
    LinkListFilter filter;
    filter.includeLegacyPersonal = key.scope.treatNullAsPersonal;
    filter.onlyFiles = key.filesOnly;
    filter.onlyPrivate = key.privateOnly;
    Stream<QList<LinkEntity>> source;
    // This catches failures while the stream is being created; later ones arrive through the error
    // callback. The key stays set after a failure, so a change of tags or sort does not try again,
    // but reload() does.
    try {
        if (key.favoritesOnly) {
            AppLogger::log(QStringLiteral("Watching favorites"), kTag);
            source = m_deps.links->watchFavorites(key.userId, key.scope.workspaceId, filter);
        } else if (!key.categoryId) {
            AppLogger::log(QStringLiteral("Watching all links"), kTag);
            source = m_deps.links->watchAllLinks(key.userId, key.scope.workspaceId, filter);
        } else {
            AppLogger::log(QStringLiteral("Watching category=") + *key.categoryId, kTag);
            source = m_deps.links->watchLinksByCategory(*key.categoryId, key.userId, key.scope.workspaceId, filter);
        }
    } catch (...) {
        markError(std::current_exception());
        return;
    }
    // The callbacks hold a QPointer instead of a bare this: it turns null once the model is
    // destroyed, and a late delivery is then dropped.
    QPointer<LinkListModel> self(this);
    m_subscription = source.listen([self](const QList<LinkEntity>& links) {
        if (self) {
            self->onList(links);
        }
    },
                                   [self](std::exception_ptr error) {
                                       if (self) {
                                           self->markError(std::move(error));
                                       }
                                   });
}

// The caches are indexed by position in the list, so they must go whenever the list is replaced.
// In m_contentTypes, -1 stands for an entry not yet classified; the other two caches are simply
// empty until a sort needs them.
void LinkListModel::onList(const QList<LinkEntity>& links) {
    AppLogger::log(QStringLiteral("Stream emitted ") + QString::number(links.size()) + QStringLiteral(" links"), kTag);
    m_latest = links;
    m_contentTypes.assign(static_cast<size_t>(links.size()), -1);
    m_sortTimes.clear();
    m_lowerTitles.clear();
    present();
}

// Returns positions in *m_latest in ascending order, not copies of entries. It needs both m_latest
// and m_key to be set, which holds when present() is reached from onList() or rebuild().
std::vector<int> LinkListModel::filtered() const {
    const QList<LinkEntity>& links = *m_latest;
    const LinkFilter& filter = m_deps.filter->filter();
    const LinkListScope scope = m_key->scope;
    const QString& userId = m_key->userId;

    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(links.size()));
    for (int i = 0; i < links.size(); ++i) {
        if (linkBelongsToWorkspace(links.at(i), scope.workspaceId, scope.treatNullAsPersonal, userId)) {
            rows.push_back(i);
        }
    }
    logCount(QStringLiteral("Workspace filter (") + scope.workspaceId + QLatin1Char(')'), rows.size());

    if (filter.contentType) {
        const auto wanted = static_cast<signed char>(*filter.contentType);
        std::erase_if(rows, [&](int i) {
            // The result is written back to the cache, so switching between content types
            // classifies an entry at most once per delivered list. Entries already removed by the
            // workspace step are not classified at all.
            signed char& type = m_contentTypes[static_cast<size_t>(i)];
            if (type < 0) {
                type = static_cast<signed char>(classifyContentType(links.at(i)));
            }
            return type != wanted;
        });
        logCount(QStringLiteral("Content type filter (") + contentTypeName(*filter.contentType) + QLatin1Char(')'),
                 rows.size());
    }

    if (!filter.tagIds.isEmpty()) {
        const QSet<QString> wanted(filter.tagIds.cbegin(), filter.tagIds.cend());
        // One shared tag is enough: with a and b wanted, an entry tagged b and c stays. An entry
        // without tags is removed, as none_of is true for an empty list.
        std::erase_if(rows, [&](int i) {
            const QList<TagEntity>& tags = links.at(i).tags;
            return std::none_of(tags.cbegin(), tags.cend(), [&](const TagEntity& tag) { return wanted.contains(tag.id); });
        });
        logCount(QStringLiteral("Tag filter (") + QString::number(filter.tagIds.size()) + QStringLiteral(" tags)"),
                 rows.size());
    }
    return rows;
}

void LinkListModel::sortRows(std::vector<int>& rows) {
    const QList<LinkEntity>& links = *m_latest;
    const LinkSort sort = m_deps.sort->sort();
    const bool ascending = sort.direction == SortDirection::ascending;
    // Equal keys fall back to the id, so the order never depends on how the rows arrived.
    const auto byId = [&](int a, int b) { return links.at(a).id < links.at(b).id; };

    if (sort.field == LinkSortField::title) {
        // Titles are lowered for the whole list, not just for the given rows, because the
        // comparison looks them up by list position and a later filter may select other rows.
        if (m_lowerTitles.empty()) {
            m_lowerTitles.reserve(static_cast<size_t>(links.size()));
            for (const LinkEntity& link : links) {
                m_lowerTitles.push_back(link.title.toLower());
            }
        }
        const auto less = [&](int a, int b) {
            const int c = QString::compare(m_lowerTitles[static_cast<size_t>(a)], m_lowerTitles[static_cast<size_t>(b)],
                                           Qt::CaseSensitive);
            if (c != 0) {
                return ascending ? c < 0 : c > 0;
            }
            return byId(a, b);
        };
        std::sort(rows.begin(), rows.end(), less);
        return;
    }

    // One vector serves both time fields, so m_sortTimesField records which one it holds. Going
    // from createdAt to updatedAt refills it; changing just the direction does not.
    if (m_sortTimes.empty() || m_sortTimesField != sort.field) {
        m_sortTimes.clear();
        m_sortTimes.reserve(static_cast<size_t>(links.size()));
        for (const LinkEntity& link : links) {
            const QDateTime& time = sort.field == LinkSortField::createdAt ? link.createdAt : link.updatedAt;
            m_sortTimes.push_back(time.toMSecsSinceEpoch());
        }
        m_sortTimesField = sort.field;
    }
    const auto less = [&](int a, int b) {
        const qint64 x = m_sortTimes[static_cast<size_t>(a)];
        const qint64 y = m_sortTimes[static_cast<size_t>(b)];
        if (x != y) {
            return ascending ? x < y : x > y;
        }
        return byId(a, b);
    };
    // The watch delivers newest created first: the default order is then already in place.
    if (!std::is_sorted(rows.begin(), rows.end(), less)) {
        std::sort(rows.begin(), rows.end(), less);
    }
}

// Passing *m_latest hands over an implicitly shared QList, so the entries are not copied and the
// stored list remains for the next change of filter or sort.
void LinkListModel::present() {
    std::vector<int> rows = filtered();
    sortRows(rows);
    showRows(*m_latest, std::move(rows));
}

} // namespace qn
