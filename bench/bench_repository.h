#pragma once

// The application's own link repository over a benchmark's database, as the composition root builds
// it (without a backend: nothing here moves, copies or translates).

#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "database/app_database.h"
#include "services/repositories/link_repository_impl.h"
#include "services/repositories/link_sync_hooks.h"
#include "services/files/local_file_service.h"

#include <memory>

namespace qn::bench {

// Move and copy are not benchmarked; the repository still needs someone to rebind tags.
class NoRebinder final : public LinkTagRebinder {
public:
    QCoro::Task<> rebindLinkTagsToWorkspace(QString, QString, QString, QString) override { co_return; }
};

inline std::shared_ptr<LinkRepositoryImpl> makeLinkRepository(AppDatabase& database, const QString& folder,
                                                              std::shared_ptr<Clock> clock,
                                                              std::shared_ptr<TaskScope> tasks) {
    LinkRepositoryDeps deps;
    deps.linksDao = &database.linksDao();
    deps.tagsDao = &database.tagsDao();
    deps.files = std::make_shared<LocalFileService>([folder]() -> QCoro::Task<QString> { co_return folder; });
    deps.tagRebinder = std::make_shared<NoRebinder>();
    deps.clock = std::move(clock);
    deps.tasks = std::move(tasks);
    deps.imageOptimizer = ImageOptimizer(folder);
    return std::make_shared<LinkRepositoryImpl>(std::move(deps));
}

} // namespace qn::bench
