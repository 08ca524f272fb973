#pragma once

#include "core/domain/repositories/link_list_source.h"
#include "core/domain/repositories/stream.h"
#include "core/utils/task_scope.h"
#include "state/filter/link_filter_notifier.h"
#include "state/home/link_rows_model.h"
#include "state/common/session_scope.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace qn {

// The home list: the entries of the list scope as the list filter, the sort and the two switches
// choose them. The database query narrows by scope, switches, favourites or category (the source
// watch); the workspace membership, content type, tags and the sort are applied here to every list
// the watch delivers, so the list stays current without any refresh call.
//
// The list keeps, per entry, only what its order and filters need (LinkListItem); the entries
// themselves are read for the first rows only (those a view shows, and a step beyond), and more as
// a view asks for them: further first rows (loadUpTo), or the rows it shows wherever they stand
// (loadRows, with a step around them; a view taken far down reads none of the rows it passed
// over); an entry once read is kept while it is listed. The watch reports single entries that
// changed: those are read again (an entry nobody has shown waits until a view shows its row), and
// the list is sorted and filtered again from what it keeps, without a query of the whole list. A
// new watch shows its list once its first rows are read; until then the previous list stays
// (loading). In the order the database keeps (newest created first) the first rows are read on
// their own before the whole list, and shown at once: the list is then partial (loading, its count
// not yet the list's) until the whole list has come.
//
// A change of the user, the scope, the switches, favourites or the category replaces the watch; a
// change of the content type, the tags or the sort is applied at once to the kept list (the watch
// would deliver the same rows). The sort is stable: by the chosen key, then by id.
class LinkListModel : public LinkRowsModel {
    Q_OBJECT
public:
    struct Deps {
        SessionScope* session = nullptr;
        LinkFilterNotifier* filter = nullptr;
        LinkSortNotifier* sort = nullptr;
        LinkListSwitchNotifier* privateOnly = nullptr;
        LinkListSwitchNotifier* filesOnly = nullptr;
        // Where the reads of entries run; without it the list keeps a scope of its own.
        std::shared_ptr<TaskScope> tasks;
        // The list's source (makeDatabaseLinkListSource).
        std::shared_ptr<LinkListSource> listSource;
        // Whether the rebuilds and each step's count are logged (the home list's diagnostics).
        bool logSteps = true;
    };

    // Rows whose entries are read when a list is first shown, and read ahead beyond what a view asks.
    static constexpr int kFirstRows = 100;
    static constexpr int kReadAhead = 50;

    // Starts watching at once. Throws std::invalid_argument when a collaborator is missing.
    explicit LinkListModel(Deps deps, QObject* parent = nullptr);
    ~LinkListModel() override;

    // A fresh list: the watch is replaced (after an import, a move or copy, pull to refresh, retry).
    Q_INVOKABLE void reload();
    void loadUpTo(int rows) override;
    void loadRows(int first, int last) override;
    bool wantsEntry(int row) const override;
    // The rows shown are the first of a list whose whole is still being read.
    bool isPartial() const { return m_partial; }

private:
    // What the source watch depends on; a change of any part replaces it.
    struct SourceKey {
        QString userId;
        LinkListScope scope;
        bool favoritesOnly = false;
        std::optional<QString> categoryId;
        bool privateOnly = false;
        bool filesOnly = false;

        bool operator==(const SourceKey&) const = default;
    };
    // An entry as the list orders and filters it.
    struct Item {
        QString id;
        QString title;
        QStringList tagIds;
        qint64 createdAt = 0;
        qint64 updatedAt = 0;
        ContentType contentType = ContentType::link;
        bool inScope = false;
    };

    SourceKey currentKey() const;
    void rebuild(bool forceWatch);
    void logRebuild(const SourceKey& key) const;
    void watch(const SourceKey& key);
    void listen(Stream<LinkListUpdate> source);
    // Whether the chosen order is the one the database keeps, so a list's first rows can be read alone.
    bool storedOrder() const;
    void headRead(quint64 generation, const LinkListHead& head);
    void presentHead();
    void onUpdate(const LinkListUpdate& update);
    Item itemOf(const LinkListItem& item) const;
    void present(const QSet<QString>* changed);
    // Forgets the kept entries that the kept list no longer holds.
    void dropUnlisted();
    // The rows of `items` the filters keep, in the order of `items`; the counts are logged on request.
    std::vector<int> filtered(const std::vector<Item>& items, bool logCounts) const;
    void sortRows(std::vector<int>& rows);
    // The rows whose entries are wanted: the first rows, then those around the rows a view shows.
    std::vector<std::pair<qsizetype, qsizetype>> wantedRows() const;
    // Ids of the wanted rows whose entries are not kept (stale ones included).
    QStringList missingEntries() const;
    void readEntries();
    void entriesRead(quint64 generation, const QList<LinkEntity>& links, const QSet<QString>& asked);
    void readFailed(quint64 generation, std::exception_ptr error);

    Deps m_deps;
    std::optional<SourceKey> m_key;
    // Counts watches, so a read for an earlier one is dropped.
    quint64 m_generation = 0;
    // The kept list (none before the watch's first list), and per-entry values worked out when needed.
    std::optional<std::vector<Item>> m_items;
    // Before the whole list: its first rows in the stored order, read alone, and the watch that
    // starts once they are in.
    std::vector<Item> m_headItems;
    std::optional<qint64> m_headWrites;
    Stream<LinkListUpdate> m_waitingSource;
    bool m_partial = false;
    std::vector<QString> m_lowerTitles;
    // The order last worked out, shown or waiting for its first rows' entries.
    QStringList m_order;
    // The watch's list is on show (its first rows were read).
    bool m_shown = false;
    // How many leading rows want their entries.
    int m_wanted = kFirstRows;
    // The rows [from, to) around those a view shows further down, which want their entries too.
    int m_shownFrom = 0;
    int m_shownTo = 0;
    // Kept entries read before the last whole list: read again before they count as kept.
    QSet<QString> m_stale;
    // Entries asked for and not found (gone meanwhile): not asked again before the watch's next report.
    QSet<QString> m_notFound;
    bool m_reading = false;
    bool m_readAgain = false;
    // An entry that carries only a workspace id, for the membership test of the list scope.
    mutable LinkEntity m_scopeProbe;
    StreamSubscription m_subscription;
};

} // namespace qn
