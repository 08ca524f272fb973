#include "state/search/search_results_model.h"

#include <QPointer>

#include <stdexcept>

namespace qn {

namespace {

using Updates = StreamController<LinkListUpdate>;

// The lists of a search: the search watch of the source for the query's trimmed text, started once
// the wait is over (a newer watch cancels it first); for a blank text one empty list at once,
// without asking the source. It also holds what a search leaves fixed: no list filter, newest
// created first.
class SearchListSource final : public LinkListSource {
public:
    SearchListSource(std::shared_ptr<LinkListSource> inner, SearchQueryNotifier* query, std::shared_ptr<Clock> clock)
        : m_inner(std::move(inner)), m_query(query), m_clock(std::move(clock)) {}

    LinkFilterNotifier noFilter;
    LinkSortNotifier newestFirst;

    Stream<LinkListUpdate> watchLinkList(LinkListQuery query) override {
        const QString text = m_query ? m_query->query().trimmed() : QString();
        auto controller = std::make_shared<Updates>();
        std::weak_ptr<Updates> weak = controller;
        if (text.isEmpty()) {
            controller->setOnListen([weak] {
                if (auto strong = weak.lock()) {
                    strong->add(LinkListUpdate{});
                }
            });
            return controller->stream();
        }
        query.search = text;
        struct Pending {
            ScopedTimer wait;
            StreamSubscription results;
        };
        auto pending = std::make_shared<Pending>();
        std::weak_ptr<Pending> weakPending = pending;
        // The wait holds the stream until it ends or is cancelled; then the search watch's listening
        // does, until the stream's own listener leaves (which cancels both).
        controller->setOnListen([weak, weakPending, inner = m_inner, clock = m_clock, query] {
            auto strong = weakPending.lock();
            auto updates = weak.lock();
            if (!strong || !updates) {
                return;
            }
            strong->wait = ScopedTimer(clock, SearchResultsModel::kDebounce, [updates, weakPending, inner, query] {
                auto pending = weakPending.lock();
                if (!pending) {
                    return;
                }
                Stream<LinkListUpdate> results;
                try {
                    results = inner->watchLinkList(query);
                } catch (...) {
                    updates->addError(std::current_exception());
                    return;
                }
                pending->results = results.listen([updates](const LinkListUpdate& update) { updates->add(update); },
                                                  [updates](std::exception_ptr error) { updates->addError(error); });
            });
        });
        controller->setOnCancel([pending] {
            pending->wait.cancel();
            pending->results.cancel();
        });
        return controller->stream();
    }

    QCoro::Task<QList<LinkEntity>> getLinksByIds(QStringList ids, QString userId) override {
        return m_inner->getLinksByIds(std::move(ids), std::move(userId));
    }

    // None: a search's first rows come with its list, after the wait. Read ahead of it they would be
    // a second query for every pause in typing.
    QCoro::Task<LinkListHead> getListHead(LinkListQuery /*query*/, int /*limit*/) override { co_return LinkListHead{}; }

private:
    std::shared_ptr<LinkListSource> m_inner;
    QPointer<SearchQueryNotifier> m_query;
    std::shared_ptr<Clock> m_clock;
};

} // namespace

void SearchQueryNotifier::setQuery(const QString& query) {
    if (query == m_query) {
        return;
    }
    m_query = query;
    emit queryChanged();
}

LinkListModel::Deps SearchResultsModel::listDeps(Deps deps) {
    if (!deps.session || !deps.listSource || !deps.query || !deps.privateOnly || !deps.filesOnly || !deps.clock) {
        throw std::invalid_argument("SearchResultsModel needs the session, the list source, the query, both "
                                    "switches and a clock");
    }
    auto source = std::make_shared<SearchListSource>(std::move(deps.listSource), deps.query, std::move(deps.clock));
    LinkListModel::Deps out;
    out.session = deps.session;
    out.filter = &source->noFilter;
    out.sort = &source->newestFirst;
    out.privateOnly = deps.privateOnly;
    out.filesOnly = deps.filesOnly;
    out.tasks = std::move(deps.tasks);
    out.listSource = std::move(source);
    out.logSteps = false;
    return out;
}

SearchResultsModel::SearchResultsModel(Deps deps, QObject* parent)
    : LinkListModel(listDeps(deps), parent) {
    // Every change of the text is a new search (after its wait), also when the trimmed text stays.
    connect(deps.query, &SearchQueryNotifier::queryChanged, this, &SearchResultsModel::reload);
}

} // namespace qn
