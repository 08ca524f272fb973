/*
 * Turns a watched stream of links into the ordered rows of a list, holding light items for the
 * whole list and fetching full entries as rows come to be wanted. A change of session, filter,
 * sort or switch enters at rebuild, which either starts a new watch or filters and sorts the items
 * in memory. In the default order a read of the first rows goes ahead of the watch. Updates and
 * entry reads meet in present, which holds a new list back until its first rows have entries. Each
 * watch raises a generation number, and reads begun under an older one are ignored.
 */
#include "state/home/link_list_model.h"

#include "core/errors/app_exception.h"
#include "core/utils/app_logger.h"
#include "core/domain/repositories/link_repository.h"
#include "state/workspace/workspace_rules.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace qn {

namespace {

const QString kLinkListModelTag = QStringLiteral("LinkListProvider");

QString linkListModelFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Keeps what follows the first dot, so a text such as "A.title" gives "title"; a text without a
// dot gives an empty string.
QString fieldName(LinkSortField field) { return toString(field).section(QLatin1Char('.'), 1); }
QString directionName(SortDirection direction) { return toString(direction).section(QLatin1Char('.'), 1); }

void logCount(const QString& step, size_t n) {
    AppLogger::log(step + QStringLiteral(" → ") + QString::number(n) + QStringLiteral(" links"), kLinkListModelTag);
}

// Hands what the read gives to the list, unless it is gone.
template <typename T>
QCoro::Task<> deliver(QPointer<LinkListModel> self, QCoro::Task<T> reading, std::function<void(const T&)> done,
                      std::function<void(std::exception_ptr)> failed) {
    // Declared outside the try so that done runs after it: an exception thrown by done is not
    // passed to failed as if the read had gone wrong.
    T read;
    try {
        read = co_await std::move(reading);
    } catch (...) {
        // The model can be destroyed while the read is suspended. The callbacks use their own
        // pointer to it unchecked and rely on this test, made right before the call.
        if (self) {
            failed(std::current_exception());
        }
        co_return;
    }
    if (self) {
        done(read);
    }
}

} // namespace

LinkListModel::LinkListModel(Deps deps, QObject* parent) : LinkRowsModel(parent), m_deps(std::move(deps)) {
    if (!m_deps.session || !m_deps.listSource || !m_deps.filter || !m_deps.sort || !m_deps.privateOnly ||
        !m_deps.filesOnly) {
        throw std::invalid_argument("LinkListModel needs the session, the list source, the filter, the sort and "
                                    "both switches");
    }
    // The task scope is the one optional collaborator: without one the model makes its own for its
    // reads.
    if (!m_deps.tasks) {
        m_deps.tasks = std::make_shared<TaskScope>(QStringLiteral("LinkListModel"));
    }
    // These signals do not force a new watch: rebuild compares the keys and often needs only to
    // filter and sort again.
    const auto changed = [this] { rebuild(false); };
    connect(m_deps.session, &SessionScope::listScopeChanged, this, changed);
    connect(m_deps.filter, &LinkFilterNotifier::filterChanged, this, changed);
    connect(m_deps.sort, &LinkSortNotifier::sortChanged, this, changed);
    connect(m_deps.privateOnly, &LinkListSwitchNotifier::enabledChanged, this, changed);
    connect(m_deps.filesOnly, &LinkListSwitchNotifier::enabledChanged, this, changed);
    rebuild(true);
}

LinkListModel::~LinkListModel() { m_subscription.cancel(); }

void LinkListModel::reload() { rebuild(true); }

// Gathers what the watch depends on. Content type, tags and sort are left out on purpose of the
// key: they are applied in memory, so changing them keeps the running watch.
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

void LinkListModel::rebuild(bool forceWatch) {
    const SourceKey key = currentKey();
    if (m_deps.logSteps) {
        logRebuild(key);
    }
    // The rows a view showed belong to the list before: the view asks again for what it shows.
    m_shownFrom = 0;
    m_shownTo = 0;
    // With the whole list in memory a filter or sort change is answered at once. With only the
    // first rows in, they can be filtered again in the stored order; under another sort the rows
    // on show stay until the whole list arrives.
    if (forceWatch || !m_key || !(*m_key == key)) {
        watch(key);
    } else if (m_items) {
        present(nullptr);
    } else if (m_partial && storedOrder()) {
        presentHead();
    }
}

void LinkListModel::logRebuild(const SourceKey& key) const {
    const LinkSort& sort = m_deps.sort->sort();
    AppLogger::log(QStringLiteral("linkListProvider rebuilding — userId=") + key.userId + QStringLiteral(", workspaceId=") +
                       key.scope.workspaceId + QStringLiteral(", filter=") + m_deps.filter->filter().toString() +
                       QStringLiteral(", privateOnly=") + linkListModelFlag(key.privateOnly) + QStringLiteral(", filesOnly=") +
                       linkListModelFlag(key.filesOnly) + QStringLiteral(", sort=") + fieldName(sort.field) + QLatin1Char('/') +
                       directionName(sort.direction),
                   kLinkListModelTag);
}

void LinkListModel::watch(const SourceKey& key) {
    // The old subscription ends before any state is reset, so the old list's updates cannot land
    // in the new one.
    m_subscription.cancel();
    m_key = key;
    // Reads still running carry the old number. If one started under 4 ends when this is 5,
    // headRead, entriesRead and readFailed return without touching the new state.
    ++m_generation;
    // What is on show stays until the new list can be shown; the kept entries are read again for it.
    const QList<QString> kept = entityIds();
    m_stale = QSet<QString>(kept.cbegin(), kept.cend());
    m_items.reset();
    m_waitingSource = {};
    m_headItems.clear();
    m_headWrites.reset();
    m_partial = false;
    m_lowerTitles.clear();
    // Makes present wait for the first rows' entries before it replaces the rows of the list
    // before.
    m_shown = false;
    m_wanted = kFirstRows;
    // A read of the old generation returns before it clears this flag, so it has to be cleared
    // here or readEntries would wait for ever.
    m_reading = false;
    m_readAgain = false;
    m_notFound.clear();
    markLoading();
    LinkListQuery query;
    query.userId = key.userId;
    query.workspaceId = key.scope.workspaceId;
    query.filter.includeLegacyPersonal = key.scope.treatNullAsPersonal;
    query.filter.onlyFiles = key.filesOnly;
    query.filter.onlyPrivate = key.privateOnly;
    query.favoritesOnly = key.favoritesOnly;
    query.categoryId = key.categoryId;
    if (m_deps.logSteps) {
        AppLogger::log(key.favoritesOnly ? QStringLiteral("Watching favorites")
                       : !key.categoryId ? QStringLiteral("Watching all links")
                                         : QStringLiteral("Watching category=") + *key.categoryId,
                       kLinkListModelTag);
    }
    Stream<LinkListUpdate> source;
    try {
        source = m_deps.listSource->watchLinkList(query);
    } catch (...) {
        markError(std::current_exception());
        return;
    }
    // The first rows read alone are the newest ones. Under another sort they would not be the top
    // of the list, so the watch starts directly.
    if (!storedOrder()) {
        listen(std::move(source));
        return;
    }
    // The first rows first, then the watch: the database serves one read at a time, and the whole
    // list takes long in a large library.
    m_waitingSource = std::move(source);
    const quint64 generation = m_generation;
    QPointer<LinkListModel> self(this);
    std::function<void(const LinkListHead&)> done = [self, generation](const LinkListHead& head) {
        self->headRead(generation, head);
    };
    std::function<void(std::exception_ptr)> failed = [self, generation](std::exception_ptr error) {
        AppLogger::log(QStringLiteral("First rows unread, waiting for the whole list: ") + describeError(error), kLinkListModelTag);
        // A failed first read is no error of the list: an empty head shows nothing and lets
        // headRead go on to the watch.
        self->headRead(generation, LinkListHead{});
    };
    m_deps.tasks->spawn(deliver(self, m_deps.listSource->getListHead(query, kFirstRows), std::move(done),
                                std::move(failed)),
                        kLinkListModelTag, QStringLiteral("Reading the list's first rows"));
}

// True for newest created first, the one order in which the first rows can be shown before the
// rest is known.
bool LinkListModel::storedOrder() const {
    const LinkSort sort = m_deps.sort->sort();
    return sort.field == LinkSortField::createdAt && sort.direction == SortDirection::descending;
}

void LinkListModel::headRead(quint64 generation, const LinkListHead& head) {
    // By now the waiting source may belong to a newer watch, whose own first read will start it;
    // listening here would start it too early.
    if (generation != m_generation) {
        return;
    }
    const QList<LinkEntity>& links = head.links;
    // The sort is asked again because it may have changed during the read; the head is then left
    // unused.
    if (!links.isEmpty() && !m_items && storedOrder()) {
        m_headWrites = head.writes;
        m_headItems.clear();
        m_headItems.reserve(static_cast<size_t>(links.size()));
        for (const LinkEntity& link : links) {
            m_headItems.push_back(itemOf(linkListItemOf(link)));
            // These entries were just read, so an older kept copy of the same link no longer
            // counts as stale.
            m_stale.remove(link.id);
        }
        storeEntities(links);
        presentHead();
    }
    // Reached with a full, an empty or a failed head alike; without it the whole list would never
    // arrive.
    listen(std::move(m_waitingSource));
}

void LinkListModel::presentHead() {
    const std::vector<int> rows = filtered(m_headItems, false);
    // No row of the first ones passes the filters: that says nothing about the rest of the list.
    if (rows.empty()) {
        return;
    }
    QStringList order;
    order.reserve(static_cast<qsizetype>(rows.size()));
    for (int row : rows) {
        order.append(m_headItems[static_cast<size_t>(row)].id);
    }
    // From here the first rows replace the list before. Being shown lets later updates and
    // scrolling act on them, while the partial mark lets rebuild filter them again until present
    // clears it.
    m_order = std::move(order);
    m_shown = true;
    m_partial = true;
    showIds(m_order, nullptr);
    // The list stays marked as loading, since the rows after the first ones are still to come.
    markLoading();
}

void LinkListModel::listen(Stream<LinkListUpdate> source) {
    QPointer<LinkListModel> self(this);
    m_subscription = source.listen(
        [self](const LinkListUpdate& update) {
            if (self) {
                self->onUpdate(update);
            }
        },
        [self](std::exception_ptr error) {
            if (self) {
                self->markError(std::move(error));
            }
        });
}

// Needs m_key, as the scope test is settled here once for each item. That holds for the item's
// life because a change of user or scope changes the key and so builds new items.
LinkListModel::Item LinkListModel::itemOf(const LinkListItem& item) const {
    Item out;
    out.id = item.id;
    out.title = item.title;
    out.tagIds = item.tagIds;
    out.createdAt = item.createdAt.toMSecsSinceEpoch();
    out.updatedAt = item.updatedAt.toMSecsSinceEpoch();
    out.contentType = item.contentType;
    // One probe is reused for all items, with just the workspace id set before each test, which
    // spares building a full entity per row.
    m_scopeProbe.workspaceId = item.workspaceId;
    out.inScope = linkBelongsToWorkspace(m_scopeProbe, m_key->scope.workspaceId, m_key->scope.treatNullAsPersonal,
                                         m_key->userId);
    return out;
}

void LinkListModel::onUpdate(const LinkListUpdate& update) {
    // An update may bring back an entry that a read did not find, so such ids may be asked for
    // again.
    m_notFound.clear();
    // The entries the update brings that the list keeps.
    QList<LinkEntity> entities;
    if (update.whole) {
        entities = update.entities;
        std::vector<Item> items;
        items.reserve(static_cast<size_t>(update.items.size()));
        for (const LinkListItem& item : update.items) {
            items.push_back(itemOf(item));
        }
        m_items = std::move(items);
        // A whole list comes when the changes are not known entry by entry: every kept entry may be
        // old. Those no longer listed go once this list is on show (a list still waiting for its
        // first rows leaves the shown one as it is).
        const QList<QString> kept = entityIds();
        m_stale = QSet<QString>(kept.cbegin(), kept.cend());
        // The first rows read alone are as current as this list when nothing was written between.
        if (m_headWrites && update.writes == m_headWrites) {
            for (const Item& item : m_headItems) {
                m_stale.remove(item.id);
            }
        }
        m_headWrites.reset();
        m_headItems.clear();
        if (m_shown) {
            dropUnlisted();
        }
    } else {
        // A partial update only tells what differs from a whole list, so without one there is
        // nothing to apply it to.
        if (!m_items) {
            return;
        }
        QSet<QString> listed;
        // Every changed item is taken out first and put back below if the update still lists it,
        // so an edited link cannot appear twice. The ids taken out tell edited links from new
        // ones.
        std::erase_if(*m_items, [&](const Item& item) {
            if (!update.changed.contains(item.id)) {
                return false;
            }
            listed.insert(item.id);
            return true;
        });
        // An edited entry is kept only when it was (a row a view showed, or one of the first);
        // one nobody has shown is read when a view shows its row. A new entry is kept.
        for (const LinkEntity& link : update.entities) {
            if (!listed.contains(link.id) || hasEntity(link.id)) {
                entities.append(link);
            }
        }
        // What remains here has left the list. With a and b changed and only a among the items, a
        // is added again and b loses its kept entry and its stale mark. Items are added at the
        // end; present sorts them.
        QSet<QString> gone = update.changed;
        for (const LinkListItem& item : update.items) {
            m_items->push_back(itemOf(item));
            gone.remove(item.id);
        }
        dropEntities(gone);
        m_stale -= gone;
    }
    // The titles are matched to items by position. One edited link leaves the count the same but
    // moves positions, so the size check in sortRows alone would not notice.
    m_lowerTitles.clear();
    storeEntities(entities);
    for (const LinkEntity& link : std::as_const(entities)) {
        m_stale.remove(link.id);
    }
    if (m_deps.logSteps) {
        AppLogger::log(QStringLiteral("Stream emitted ") + QString::number(m_items->size()) + QStringLiteral(" links"),
                       kLinkListModelTag);
    }
    if (update.whole) {
        present(nullptr);
        return;
    }
    QSet<QString> changed = update.changed;
    present(&changed);
}

// Starts from all kept ids and strikes out the listed ones: with a and b kept and a and c listed,
// b is dropped. It reads m_items, so the whole list must be in.
void LinkListModel::dropUnlisted() {
    const QList<QString> kept = entityIds();
    QSet<QString> gone(kept.cbegin(), kept.cend());
    for (const Item& item : *m_items) {
        if (gone.isEmpty()) {
            break;
        }
        gone.remove(item.id);
    }
    dropEntities(gone);
    m_stale -= gone;
}

// Returns positions in the given items, not ids, so the same steps serve the whole list and the
// first rows. The conditions add up: scope, then content type, then tags.
std::vector<int> LinkListModel::filtered(const std::vector<Item>& items, bool logCounts) const {
    const LinkFilter& filter = m_deps.filter->filter();
    const LinkListScope scope = m_key->scope;

    std::vector<int> rows;
    rows.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].inScope) {
            rows.push_back(static_cast<int>(i));
        }
    }
    const auto logCount = [logCounts = logCounts && m_deps.logSteps](const QString& step, size_t n) {
        // The qualifier reaches the free function, whose name this lambda hides.
        if (logCounts) {
            qn::logCount(step, n);
        }
    };
    logCount(QStringLiteral("Workspace filter (") + scope.workspaceId + QLatin1Char(')'), rows.size());

    if (filter.contentType) {
        const ContentType wanted = *filter.contentType;
        std::erase_if(rows, [&](int i) { return items[static_cast<size_t>(i)].contentType != wanted; });
        logCount(QStringLiteral("Content type filter (") + contentTypeName(*filter.contentType) + QLatin1Char(')'),
                 rows.size());
    }

    if (!filter.tagIds.isEmpty()) {
        const QSet<QString> wanted(filter.tagIds.cbegin(), filter.tagIds.cend());
        // One shared tag is enough: with x and y wanted, a link tagged y and z stays. A link
        // without tags is removed.
        std::erase_if(rows, [&](int i) {
            const QStringList& tags = items[static_cast<size_t>(i)].tagIds;
            return std::none_of(tags.cbegin(), tags.cend(), [&](const QString& tag) { return wanted.contains(tag); });
        });
        logCount(QStringLiteral("Tag filter (") + QString::number(filter.tagIds.size()) + QStringLiteral(" tags)"),
                 rows.size());
    }
    return rows;
}

// The rows must be positions in m_items. They are reordered in place; the items themselves do not
// move.
void LinkListModel::sortRows(std::vector<int>& rows) {
    const std::vector<Item>& items = *m_items;
    const LinkSort sort = m_deps.sort->sort();
    const bool ascending = sort.direction == SortDirection::ascending;
    // Equal keys fall back to the id, so the order never depends on how the rows arrived.
    const auto byId = [&](int a, int b) { return items[static_cast<size_t>(a)].id < items[static_cast<size_t>(b)].id; };

    if (sort.field == LinkSortField::title) {
        // Lowering each title once and keeping it saves doing so at every comparison and on later
        // sorts of the same items.
        if (m_lowerTitles.size() != items.size()) {
            m_lowerTitles.clear();
            m_lowerTitles.reserve(items.size());
            for (const Item& item : items) {
                m_lowerTitles.push_back(item.title.toLower());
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

    const bool created = sort.field == LinkSortField::createdAt;
    const auto less = [&](int a, int b) {
        const Item& x = items[static_cast<size_t>(a)];
        const Item& y = items[static_cast<size_t>(b)];
        const qint64 p = created ? x.createdAt : x.updatedAt;
        const qint64 q = created ? y.createdAt : y.updatedAt;
        if (p != q) {
            return ascending ? p < q : p > q;
        }
        return byId(a, b);
    };
    // The watch delivers newest created first: the default order is then mostly in place already.
    if (!std::is_sorted(rows.begin(), rows.end(), less)) {
        std::sort(rows.begin(), rows.end(), less);
    }
}

// Needs the whole list in m_items. The set names the entries changed by an update; null means that
// no such set applies.
void LinkListModel::present(const QSet<QString>* changed) {
    std::vector<int> rows = filtered(*m_items, true);
    sortRows(rows);
    QStringList order;
    order.reserve(static_cast<qsizetype>(rows.size()));
    for (int row : rows) {
        order.append((*m_items)[static_cast<size_t>(row)].id);
    }
    // Set before the test below, because missingEntries looks for the wanted rows in m_order.
    m_order = std::move(order);
    if (!m_shown) {
        // A new list shows once its first rows can show their entries.
        if (!missingEntries().isEmpty()) {
            // When the read ends, entriesRead calls present again, which comes back here until no
            // first row lacks its entry.
            readEntries();
            return;
        }
        m_shown = true;
        // The changes of the last update do not describe the step from the list before to this
        // one, so they are not passed on.
        changed = nullptr;
        dropUnlisted();
    }
    m_partial = false;
    showIds(m_order, changed);
    // The rows are on show already; this fetches what is missing or stale among those wanted.
    readEntries();
}

// Gives half-open ranges that never overlap, so no id is asked for twice. With 500 rows, 60 wanted
// and 40 to 90 shown, they are 0 to 60 and 60 to 90; with 10 to 50 shown, only the first remains.
// Both ends are cut to the list's length.
std::vector<std::pair<qsizetype, qsizetype>> LinkListModel::wantedRows() const {
    const qsizetype first = std::min<qsizetype>(m_order.size(), m_wanted);
    std::vector<std::pair<qsizetype, qsizetype>> rows{{0, first}};
    const qsizetype from = std::max<qsizetype>(first, m_shownFrom);
    const qsizetype to = std::min<qsizetype>(m_order.size(), m_shownTo);
    if (from < to) {
        rows.emplace_back(from, to);
    }
    return rows;
}

QStringList LinkListModel::missingEntries() const {
    QStringList missing;
    for (const auto& [from, to] : wantedRows()) {
        for (qsizetype row = from; row < to; ++row) {
            const QString& id = m_order.at(row);
            // A stale entry counts as missing although it can still be shown. Ids not found are
            // left out, or a list waiting to be shown would ask for them without end.
            if ((!hasEntity(id) || m_stale.contains(id)) && !m_notFound.contains(id)) {
                missing.append(id);
            }
        }
    }
    return missing;
}

void LinkListModel::readEntries() {
    // One read runs at a time. A request made meanwhile is only noted, and entriesRead works out
    // anew what is missing then.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    const QStringList ids = missingEntries();
    if (ids.isEmpty()) {
        return;
    }
    // Set before the read starts: a result that came during the call would clear it, and setting
    // it afterwards would block later reads.
    m_reading = true;
    m_readAgain = false;
    const quint64 generation = m_generation;
    QPointer<LinkListModel> self(this);
    const QSet<QString> asked(ids.cbegin(), ids.cend());
    std::function<void(const QList<LinkEntity>&)> done = [self, generation, asked](const QList<LinkEntity>& links) {
        self->entriesRead(generation, links, asked);
    };
    std::function<void(std::exception_ptr)> failed = [self, generation](std::exception_ptr error) {
        self->readFailed(generation, std::move(error));
    };
    m_deps.tasks->spawn(deliver(self, m_deps.listSource->getLinksByIds(ids, m_key->userId), std::move(done),
                                std::move(failed)),
                        kLinkListModelTag, QStringLiteral("Reading list entries"));
}

void LinkListModel::entriesRead(quint64 generation, const QList<LinkEntity>& links, const QSet<QString>& asked) {
    if (generation != m_generation) {
        return;
    }
    m_reading = false;
    // Only entries still among the wanted rows are kept; one that left meanwhile is not.
    QSet<QString> wantedIds;
    for (const auto& [from, to] : wantedRows()) {
        for (qsizetype row = from; row < to; ++row) {
            wantedIds.insert(m_order.at(row));
        }
    }
    QList<LinkEntity> kept;
    QSet<QString> keptIds;
    for (const LinkEntity& link : links) {
        if (wantedIds.contains(link.id)) {
            kept.append(link);
            keptIds.insert(link.id);
            m_stale.remove(link.id);
        }
    }
    // An entry gone meanwhile: the watch reports it; until then it is not asked for again.
    for (const QString& id : asked) {
        if (!keptIds.contains(id) && wantedIds.contains(id) &&
            std::none_of(links.cbegin(), links.cend(), [&](const LinkEntity& l) { return l.id == id; })) {
            m_notFound.insert(id);
        }
    }
    // Stored before present is called, which would otherwise find the same entries missing and
    // read them again.
    storeEntities(kept);
    if (!m_shown) {
        present(nullptr);
        return;
    }
    entriesStored(keptIds);
    if (m_readAgain) {
        readEntries();
    } else if (!missingEntries().isEmpty()) {
        readEntries();
    }
}

void LinkListModel::readFailed(quint64 generation, std::exception_ptr error) {
    if (generation != m_generation) {
        return;
    }
    // Frees the way for later reads, but none is started here: a failing source would be asked
    // again in a loop. The next call that reaches readEntries tries again.
    m_reading = false;
    m_readAgain = false;
    markError(std::move(error));
}

void LinkListModel::loadRows(int first, int last) {
    // The rows asked before are no longer shown: their entries, once read, stay kept all the same.
    m_shownFrom = std::max(0, first - kReadAhead);
    m_shownTo = std::max(m_shownFrom, last + 1 + kReadAhead);
    if (m_shown) {
        readEntries();
    }
}

// The same test as in missingEntries, for a single row, so a view and the reads agree on what is
// still to come.
bool LinkListModel::wantsEntry(int row) const {
    const QString& id = idAt(row);
    return (!hasEntity(id) || m_stale.contains(id)) && !m_notFound.contains(id);
}

void LinkListModel::loadUpTo(int rows) {
    const int wanted = rows + kReadAhead;
    // The count only grows within a watch, so asking for fewer rows changes nothing; a new watch
    // sets it back to the first rows.
    if (wanted <= m_wanted) {
        return;
    }
    m_wanted = wanted;
    // A list not yet shown reads nothing here: present takes the larger count into account when it
    // looks for missing entries.
    if (m_shown) {
        readEntries();
    }
}

} // namespace qn
