#pragma once

#include "services/processing/content_processing_service.h"
#include "core/utils/clock.h"
#include "core/utils/content_locale.h"
#include "core/utils/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

class CategoryRepository;
class LinkRepository;
class TagRepository;
class TitleEditLock;
class ReprocessRequestLock;

// What the processing service's callbacks are built over.
struct ContentProcessingBindingsDeps {
    std::shared_ptr<LinkRepository> links;
    std::shared_ptr<CategoryRepository> categories;
    std::shared_ptr<TagRepository> tags;
    // The signed-in user's id, or the guest user id when nobody is signed in.
    std::function<QString()> ownerId;
    // Pushes one entry's row to the backend (the sync repository's single-link push).
    std::function<QCoro::Task<bool>(QString linkId)> pushLink;
    // Logs one event to the remote sync-event log for the user (the device id is the logger's).
    std::function<QCoro::Task<>(QString userId, QString eventType, QString severity, Json eventData)> logSyncEvent;
    // The stored "app_language" preference, absent when not set.
    std::function<std::optional<QString>()> languagePreference;
    AppLocale deviceLocale;
    std::shared_ptr<const TitleEditLock> titleLock;
    // The re-runs asked here: their calls go out forced until the server's answer is written.
    std::shared_ptr<ReprocessRequestLock> reprocessRequests;
    std::shared_ptr<Clock> clock;
};

// Waits after the first, second and third failed push before giving up.
inline constexpr std::chrono::milliseconds kPushBeforeProcessingWaits[] = {std::chrono::milliseconds(200),
                                                                           std::chrono::milliseconds(400),
                                                                           std::chrono::milliseconds(600)};

// The six callbacks of the processing service over the repositories: read the entry's fields, push
// its row first (three tries for a signed-in user), write its processing state, keep the extracted
// text as its description, write the enrichment (title lock, category, tags, description built for
// video links) and give the interface language. Logs under "Enrichment".
ContentProcessingCallbacks makeContentProcessingCallbacks(ContentProcessingBindingsDeps deps);

} // namespace qn
