#pragma once

#include "core/utils/json.h"
#include "core/utils/task_scope.h"
#include "core/domain/repositories/stream.h"
#include "backend/hosted/hosted_backend_client.h"

#include <QString>

#include <memory>

namespace qn {

// Follows the user's row of the hosted "user_settings" table: read over the REST interface, then
// kept up to date over the realtime service. It lives beside the hosted client rather than with
// the other remote sources because it talks to that client, not to our own REST API.
class SupabaseSettingsRemoteSource {
public:
    static constexpr const char* kTable = "user_settings";
    static constexpr const char* kKeyColumn = "user_id";

    // The client is the one the hosted-backend start-up made; it is shared, not owned. The first
    // read of a subscription runs in the task scope.
    SupabaseSettingsRemoteSource(std::shared_ptr<HostedBackendClient> client, std::shared_ptr<TaskScope> tasks);

    // The user's settings row as a JSON object: first as it is now (read once the realtime channel
    // has joined, so no change falls in between; nothing when there is no row yet), then once per
    // change of it. The work starts when the stream is listened to: without a signed-in session,
    // or for another user than the signed-in one, the stream fails with a std::runtime_error and
    // ends. A failure of the realtime subscription or of the first read is logged and ends the
    // stream without an error; nothing is retried here. Cancelling the listening leaves the
    // realtime channel.
    Stream<Json> subscribeToChanges(QString userId);

private:
    std::shared_ptr<HostedBackendClient> m_client;
    std::shared_ptr<TaskScope> m_tasks;
};

} // namespace qn
