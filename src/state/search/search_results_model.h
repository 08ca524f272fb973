#pragma once

#include "core/domain/repositories/link_list_source.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "state/filter/link_filter_notifier.h"
#include "state/home/link_list_model.h"
#include "state/common/session_scope.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace qn {

// The raw text of the search field (not trimmed); views assign it on every keystroke.
class SearchQueryNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
public:
    explicit SearchQueryNotifier(QObject* parent = nullptr) : QObject(parent) {}

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    Q_INVOKABLE void clear() { setQuery(QString()); }

signals:
    void queryChanged();

private:
    QString m_query;
};

// The search results: the entries of the list scope whose title, description, summary or address
// contains the trimmed query, newest created first, honouring the two switches but none of the list
// filters. A blank query gives an empty list at once without a query; otherwise the database is
// asked only once the input has rested for 300 ms (each keystroke, or any other change of what the
// search depends on, starts the wait over), and the list then follows the database.
//
// The results are kept as the home list keeps its entries: per result only what its order and
// scope need, whole entries for the rows a view shows (loadUpTo), an edit read for that entry alone.
// A search that finds most of a large collection costs no more on screen than one that finds a few.
class SearchResultsModel : public LinkListModel {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{300};

    struct Deps {
        SessionScope* session = nullptr;
        SearchQueryNotifier* query = nullptr;
        LinkListSwitchNotifier* privateOnly = nullptr;
        LinkListSwitchNotifier* filesOnly = nullptr;
        std::shared_ptr<Clock> clock;
        // Where the reads of entries run; without it the list keeps a scope of its own.
        std::shared_ptr<TaskScope> tasks;
        // The lists' source (makeDatabaseLinkListSource; the search model has one of its own).
        std::shared_ptr<LinkListSource> listSource;
    };

    // Throws std::invalid_argument when a collaborator is missing.
    explicit SearchResultsModel(Deps deps, QObject* parent = nullptr);

private:
    static LinkListModel::Deps listDeps(Deps deps);
};

} // namespace qn
