/*
 * Keeps a live result list for the search text, the two switches and the session's list scope. A
 * change signal from one of them leads to rebuild(), which drops the old wait and watch and then
 * either shows an empty list or starts a timer. When the timer fires, search() listens to the
 * repository's watch, and each list it delivers passes a workspace check on its way to showRows().
 * m_wait and m_subscription belong to one search at a time.
 */
#include "state/search_results_model.h"

#include "core/domain/repositories/link_repository.h"

#include <QPointer>

#include <stdexcept>

namespace qn {

// Compares the raw text, so "qt" changed to "qt " still signals and starts a new wait, though both
// trim to the same query.
void SearchQueryNotifier::setQuery(const QString& query) {
    if (query == m_query) {
        return;
    }
    m_query = query;
    emit queryChanged();
}

SearchResultsModel::SearchResultsModel(Deps deps, QObject* parent) : LinkRowsModel(parent), m_deps(std::move(deps)) {
    // Checks m_deps, since the parameter was moved from in the initialiser list.
    if (!m_deps.session || !m_deps.links || !m_deps.query || !m_deps.privateOnly || !m_deps.filesOnly ||
        !m_deps.clock) {
        throw std::invalid_argument("SearchResultsModel needs the session, the link repository, the query, both "
                                    "switches and a clock");
    }
    const auto changed = [this] { rebuild(); };
    connect(m_deps.session, &SessionScope::listScopeChanged, this, changed);
    connect(m_deps.query, &SearchQueryNotifier::queryChanged, this, changed);
    connect(m_deps.privateOnly, &LinkListSwitchNotifier::enabledChanged, this, changed);
    connect(m_deps.filesOnly, &LinkListSwitchNotifier::enabledChanged, this, changed);
    rebuild();
}

// The timer's callback holds a bare `this`, so the wait must not outlive the model.
SearchResultsModel::~SearchResultsModel() {
    m_wait.cancel();
    m_subscription.cancel();
}

void SearchResultsModel::rebuild() {
    // Whatever was waiting or watching belongs to an outdated input.
    m_wait.cancel();
    // Cancelled before the blank check, so a late list cannot refill a view whose search field was
    // just cleared.
    m_subscription.cancel();
    const QString query = m_deps.query->query().trimmed();
    if (query.isEmpty()) {
        showRows({}, {});
        return;
    }
    const LinkListScope scope = m_deps.session->linkListWorkspaceScope();
    LinkListFilter filter;
    filter.includeLegacyPersonal = scope.treatNullAsPersonal;
    filter.onlyFiles = m_deps.filesOnly->enabled();
    filter.onlyPrivate = m_deps.privateOnly->enabled();
    markLoading();
    // The callback carries copies of the inputs as read here; a later change replaces the timer
    // and its copies together.
    m_wait = ScopedTimer(m_deps.clock, kDebounce,
                         [this, query, userId = m_deps.session->userId(), scope, filter] {
                             search(query, userId, scope, filter);
                         });
}

void SearchResultsModel::search(QString query, QString userId, LinkListScope scope, LinkListFilter filter) {
    Stream<QList<LinkEntity>> results;
    // Nobody above the timer callback awaits a result, so a watch that fails to start is shown as
    // the model's error.
    try {
        results = m_deps.links->watchSearchResults(query, userId, scope.workspaceId, filter);
    } catch (...) {
        markError(std::current_exception());
        return;
    }
    QPointer<SearchResultsModel> self(this);
    m_subscription = results.listen(
        [self, userId, scope](const QList<LinkEntity>& links) {
            if (!self) {
                return;
            }
            std::vector<int> rows;
            rows.reserve(static_cast<size_t>(links.size()));
            for (int i = 0; i < links.size(); ++i) {
                // Rows are positions in `links`: if the second of three entries fails the check,
                // `rows` is {0, 2}.
                if (linkBelongsToWorkspace(links.at(i), scope.workspaceId, scope.treatNullAsPersonal, userId)) {
                    rows.push_back(i);
                }
            }
            self->showRows(links, std::move(rows));
        },
        [self](std::exception_ptr error) {
            if (self) {
                self->markError(std::move(error));
            }
        });
}

} // namespace qn
