/*
 * Serves categories with their link counts, either as a live stream or as a single lookup. For the
 * stream, the first listen opens a DAO watch, each result is turned into entities and sorted by
 * use, and cancelling releases the watch. The open watch and its subscription context sit in one
 * state object shared by the listen and cancel callbacks. The lookup reads the row, then its
 * count, and reports failures as database errors.
 */
#include "services/repositories/category_repository_impl.h"

#include "database/daos/categories_dao.h"
#include "services/models/entity_mappers.h"
#include "services/repositories/repository_errors.h"
#include "core/domain/repositories/stream.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace qn {

namespace {

// The catalogue watch as a stream: open while it has listeners, each result mapped as it arrives.
class CategoryCountsStream {
public:
    // The DAO is captured as a raw pointer and used at listen time, so it must outlive the stream,
    // not just this call.
    static Stream<QList<CategoryEntity>> create(CategoriesDao* dao, QString userId, std::optional<QString> workspaceId,
                                                bool includeNullWorkspace) {
        auto state = std::make_shared<State>();
        state->open = [dao, userId, workspaceId, includeNullWorkspace] {
            return dao->watchCategoriesWithCounts(userId, workspaceId, includeNullWorkspace);
        };
        auto controller = std::make_shared<StreamController<QList<CategoryEntity>>>();
        // The controller stores this callback, so a strong pointer captured here would make it own
        // itself and never be freed.
        std::weak_ptr<StreamController<QList<CategoryEntity>>> weakController = controller;
        controller->setOnListen([state, weakController] {
            if (auto strong = weakController.lock()) {
                start(*state, strong);
            }
        });
        controller->setOnCancel([state] { stop(*state); });
        return controller->stream();
    }

private:
    using Controller = StreamController<QList<CategoryEntity>>;
    struct ContextDeleter {
        // Later: the stream may be cancelled from inside one of its own deliveries.
        void operator()(QObject* context) const { context->deleteLater(); }
    };
    struct State {
        std::function<KeyedWatchPtr<CountedCategories>()> open;
        KeyedWatchPtr<CountedCategories> watch;
        std::unique_ptr<QObject, ContextDeleter> context;
    };

    static void start(State& state, const std::shared_ptr<Controller>& controller) {
        try {
            // If opening throws, the listener gets the error through the stream, and watch and
            // context stay as they were, so a later stop has nothing new to release.
            state.watch = state.open();
        } catch (...) {
            controller->addError(std::current_exception());
            return;
        }
        state.context.reset(new QObject());
        state.watch->subscribe(
            state.context.get(), [controller](CountedCategories&& counted) { controller->add(entitiesOf(counted)); },
            [controller](std::exception_ptr error) { controller->addError(std::move(error)); });
    }

    static void stop(State& state) {
        state.context.reset();
        state.watch.reset();
    }

    static QList<CategoryEntity> entitiesOf(const CountedCategories& counted) {
        QList<CategoryEntity> categories;
        categories.reserve(static_cast<qsizetype>(counted.rows.size()));
        for (size_t i = 0; i < counted.rows.size(); ++i) {
            // Rows and counts are paired by index, so counts must have at least as many entries as
            // rows.
            categories.append(CategoryMapper::toEntity(counted.rows[i], counted.counts[i]));
        }
        sortByUse(categories);
        return categories;
    }
};

// The strings are taken by value so they live in the coroutine frame across the awaits; the DAO is
// only referenced and must outlive the task.
QCoro::Task<std::optional<CategoryEntity>> getByIdImpl(CategoriesDao& dao, QString categoryId, QString userId) {
    try {
        const std::optional<Category> row = co_await dao.getCategoryById(categoryId, userId);
        if (!row) {
            co_return std::nullopt;
        }
        // Read only once the row is found, so an unknown id ends with nullopt after one query.
        const int count = co_await dao.getCategoryLinkCount(categoryId, userId, false, std::nullopt);
        co_return CategoryMapper::toEntity(*row, count);
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to get category by id"));
    }
}

} // namespace

// Highest link count first, then name ignoring case: b (3), Z (5), A (3) becomes Z, A, b. Entries
// equal on both keep their incoming order.
void sortByUse(QList<CategoryEntity>& categories) {
    std::stable_sort(categories.begin(), categories.end(), [](const CategoryEntity& a, const CategoryEntity& b) {
        if (a.linkCount != b.linkCount) {
            return a.linkCount > b.linkCount;
        }
        return a.name.toLower() < b.name.toLower();
    });
}

Stream<QList<CategoryEntity>> CategoryRepositoryImpl::watchAll(QString userId, std::optional<QString> countWorkspaceId,
                                                               bool countIncludeNullWorkspace) {
    return CategoryCountsStream::create(&m_categories, std::move(userId), std::move(countWorkspaceId),
                                        countIncludeNullWorkspace);
}

QCoro::Task<std::optional<CategoryEntity>> CategoryRepositoryImpl::getById(QString categoryId, QString userId) {
    return getByIdImpl(m_categories, std::move(categoryId), std::move(userId));
}

} // namespace qn
