#pragma once

#include "core/domain/repositories/stream.h"
#include "state/link_filter_notifier.h"
#include "state/link_rows_model.h"
#include "state/session_scope.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace qn {

class LinkRepository;

// The home list: the entries of the list scope as the list filter, the sort and the two switches
// choose them. The database query narrows by scope, switches, favourites or category (the source
// watch); the workspace membership, content type, tags and the sort are applied here to every list
// the watch delivers, so the list stays current without any refresh call.
//
// A change of the user, the scope, the switches, favourites or the category replaces the watch; a
// change of the content type, the tags or the sort is applied at once to the last delivered list
// (the watch would deliver the same rows). The sort is stable: by the chosen key, then by id.
class LinkListModel : public LinkRowsModel {
    Q_OBJECT
public:
    struct Deps {
        SessionScope* session = nullptr;
        std::shared_ptr<LinkRepository> links;
        LinkFilterNotifier* filter = nullptr;
        LinkSortNotifier* sort = nullptr;
        LinkListSwitchNotifier* privateOnly = nullptr;
        LinkListSwitchNotifier* filesOnly = nullptr;
    };

    // Starts watching at once. Throws std::invalid_argument when a collaborator is missing.
    explicit LinkListModel(Deps deps, QObject* parent = nullptr);
    ~LinkListModel() override;

    // A fresh list: the watch is replaced (after an import, a move or copy, pull to refresh, retry).
    Q_INVOKABLE void reload();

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

    SourceKey currentKey() const;
    void rebuild(bool forceWatch);
    void logRebuild(const SourceKey& key) const;
    void watch(const SourceKey& key);
    void onList(const QList<LinkEntity>& links);
    void present();
    std::vector<int> filtered() const;
    void sortRows(std::vector<int>& rows);

    Deps m_deps;
    std::optional<SourceKey> m_key;
    // The last list the watch delivered, and per-entry values worked out from it when first needed.
    std::optional<QList<LinkEntity>> m_latest;
    mutable std::vector<signed char> m_contentTypes;
    std::vector<qint64> m_sortTimes;
    LinkSortField m_sortTimesField = LinkSortField::createdAt;
    std::vector<QString> m_lowerTitles;
    StreamSubscription m_subscription;
};

} // namespace qn
