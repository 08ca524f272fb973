#pragma once

#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "core/domain/entities/link_entity.h"
#include "core/domain/repositories/link_repository.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace qn {

// A shared item to be saved as a new entry.
struct CreateLinkFromShareRequest {
    QString userId;
    std::optional<QString> workspaceId;
    std::optional<QString> url;
    QString title;
    std::optional<QString> description;
    QString sourceType;
    std::optional<QString> localMediaPath;
    std::optional<QString> contentHash;
    bool isPrivate = false;
};

// The share was saved as a new entry.
struct CreateLinkSaved {
    QString id;
    QString title;
};

// An entry with the same content hash already exists in the scope.
struct CreateLinkDuplicate {
    LinkEntity existing;
};

using CreateLinkFromShareResult = std::variant<CreateLinkSaved, CreateLinkDuplicate>;

// Saves a shared item as a new entry unless an entry with its content hash exists, then hands the
// new entry to AI processing or pushes it to the backend, without waiting for either.
class CreateLinkFromShare {
public:
    // Pushes one entry to the backend when possible.
    using PushCallback = std::function<QCoro::Task<>(QString linkId)>;
    // True when the AI processing pipeline took the entry.
    using EntryCreatedHook = std::function<QCoro::Task<bool>(QString linkId)>;

    // The hand-over after saving runs in the task scope, unawaited.
    CreateLinkFromShare(std::shared_ptr<LinkRepository> links, PushCallback push, EntryCreatedHook onEntryCreated,
                        std::shared_ptr<Clock> clock, std::shared_ptr<TaskScope> tasks);

    QCoro::Task<CreateLinkFromShareResult> call(CreateLinkFromShareRequest request);

    // The one duplicate rule of shared items, for a direct save and for the editor's prefill alike:
    // the owner's entry in the workspace with the same content hash; none without a hash. A failed
    // look-up is logged and answers none, so a share is never lost to it.
    QCoro::Task<std::optional<LinkEntity>> findDuplicate(std::optional<QString> contentHash, QString userId,
                                                         std::optional<QString> workspaceId);

private:
    std::shared_ptr<LinkRepository> m_links;
    PushCallback m_push;
    EntryCreatedHook m_onEntryCreated;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TaskScope> m_tasks;
};

} // namespace qn
