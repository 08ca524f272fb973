#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/domain/repositories/user_settings_repository.h"

#include <functional>
#include <memory>

namespace qn {

class HostedBackendClient;
class MobileSettingsRemoteSource;

// The user's synchronised settings row: read and written whole through the own API, followed live
// through the hosted service's realtime feed of the "user_settings" table.
class UserSettingsRepositoryImpl final : public UserSettingsRepository {
public:
    // The realtime feed of one user's settings row (each value one row as a JSON object).
    using SettingsFeed = std::function<Stream<Json>(QString userId)>;

    UserSettingsRepositoryImpl(std::shared_ptr<HostedBackendClient> hosted,
                               std::shared_ptr<MobileSettingsRemoteSource> remote, SettingsFeed feed,
                               std::shared_ptr<Clock> clock);

    // Absent when the backend holds no settings for the user yet.
    QCoro::Task<std::optional<UserSettingsEntity>> getRemoteSettings() override;
    // Always the whole record.
    QCoro::Task<> pushSettings(UserSettingsEntity settings) override;
    // A record that cannot be read reaches the listener as an error.
    Stream<UserSettingsEntity> watchSettings() override;

    // The record as the server keeps it. A missing or null key takes its default ("updated_at":
    // now); a missing "user_id", or a value of the wrong type, fails with JsonTypeError.
    static UserSettingsEntity fromRecord(const Json& record, const QDateTime& nowUtc);
    // All eleven keys, "updated_at" as ISO 8601 UTC text.
    static Json toRecord(const UserSettingsEntity& settings);

private:
    std::shared_ptr<HostedBackendClient> m_hosted;
    std::shared_ptr<MobileSettingsRemoteSource> m_remote;
    SettingsFeed m_feed;
    std::shared_ptr<Clock> m_clock;
};

} // namespace qn
