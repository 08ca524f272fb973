#pragma once

#include "core/utils/clock.h"
#include "core/domain/repositories/link_repository.h"
#include "core/domain/repositories/stream.h"
#include "state/link_filter_notifier.h"
#include "state/link_rows_model.h"
#include "state/session_scope.h"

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
class SearchResultsModel : public LinkRowsModel {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{300};

    struct Deps {
        SessionScope* session = nullptr;
        std::shared_ptr<LinkRepository> links;
        SearchQueryNotifier* query = nullptr;
        LinkListSwitchNotifier* privateOnly = nullptr;
        LinkListSwitchNotifier* filesOnly = nullptr;
        std::shared_ptr<Clock> clock;
    };

    // Throws std::invalid_argument when a collaborator is missing.
    explicit SearchResultsModel(Deps deps, QObject* parent = nullptr);
    ~SearchResultsModel() override;

    // Searches again (a retry, pull to refresh).
    Q_INVOKABLE void reload() { rebuild(); }

private:
    void rebuild();
    void search(QString query, QString userId, LinkListScope scope, LinkListFilter filter);

    Deps m_deps;
    ScopedTimer m_wait;
    StreamSubscription m_subscription;
};

} // namespace qn
