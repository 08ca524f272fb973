/*
 * Reads and writes one user's settings as a JSON record and follows changes to it live. A fetched
 * record and a row of the realtime feed go through the same fromRecord conversion, so both get the
 * same defaults and type checks; a push goes the other way through toRecord. The remote calls run
 * in free coroutines that hold their own shared pointers, while the live path wraps the feed in a
 * stream source that converts row by row.
 */
#include "services/repositories/user_settings_repository_impl.h"

#include "backend/network/mobile_api_json.h"
#include "core/utils/json_coercion.h"
#include "backend/remote/mobile_settings_remote_source.h"
#include "services/repositories/repository_errors.h"
#include "backend/hosted/hosted_backend_client.h"

#include <stdexcept>

namespace qn {

namespace {

// Marked as not returning because the readers go straight on to use the value after their type
// check.
[[noreturn]] void wrongType(const char* key) {
    throw JsonTypeError(QStringLiteral("User settings field \"%1\" has the wrong type").arg(QLatin1String(key)));
}

// A missing key and an explicit null both give the fallback, but an empty string is a value and is
// kept. A number such as 3 is not turned into "3"; it throws.
QString readText(const Json& record, const char* key, const QString& fallback) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) {
        return fallback;
    }
    if (!it->is_string()) {
        wrongType(key);
    }
    return toQString(it->get<std::string>());
}

bool readFlag(const Json& record, const char* key, bool fallback) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) {
        return fallback;
    }
    if (!it->is_boolean()) {
        wrongType(key);
    }
    return it->get<bool>();
}

// More lenient than the other readers: a number, or text that does not parse, gives the current
// time instead of an error. A parsed time is brought to UTC, so 12:00 at +02:00 becomes 10:00.
QDateTime readUpdatedAt(const Json& record, const QDateTime& nowUtc) {
    const auto it = record.find("updated_at");
    if (it == record.end() || !it->is_string()) {
        return nowUtc;
    }
    const std::optional<QDateTime> parsed = parseJsonDateTimeText(toQString(it->get<std::string>()).trimmed());
    return parsed ? parsed->toUTC() : nowUtc;
}

// The realtime rows as settings records, read one by one.
class SettingsStreamSource final : public StreamSource<UserSettingsEntity> {
public:
    SettingsStreamSource(Stream<Json> rows, std::shared_ptr<Clock> clock)
        : m_rows(std::move(rows)), m_clock(std::move(clock)) {}

    StreamSubscription listen(StreamListener<UserSettingsEntity> listener) override {
        auto shared = std::make_shared<StreamListener<UserSettingsEntity>>(std::move(listener));
        auto clock = m_clock;
        return m_rows.listen(
            [shared, clock](const Json& row) {
                // Held outside the try so that only the conversion is guarded: an exception thrown
                // by the listener's own onData is not reported back to it as an unreadable row.
                std::optional<UserSettingsEntity> settings;
                try {
                    settings = UserSettingsRepositoryImpl::fromRecord(row, clock->now().toUTC());
                } catch (...) {
                    if (shared->onError) {
                        shared->onError(std::current_exception());
                    }
                    // Leaves only this callback; the subscription stays, and the next row is
                    // converted as usual.
                    return;
                }
                if (shared->onData) {
                    shared->onData(*settings);
                }
            },
            [shared](std::exception_ptr error) {
                if (shared->onError) {
                    shared->onError(error);
                }
            },
            [shared] {
                if (shared->onDone) {
                    shared->onDone();
                }
            });
    }

private:
    Stream<Json> m_rows;
    std::shared_ptr<Clock> m_clock;
};

QCoro::Task<std::optional<UserSettingsEntity>> getImpl(std::shared_ptr<MobileSettingsRemoteSource> remote,
                                                       std::shared_ptr<Clock> clock) {
    try {
        const Json record = co_await remote->getSettings();
        // An empty object is how a user without settings is recognised. It has to be caught before
        // fromRecord, which would throw for the absent "user_id".
        if (record.is_object() && record.empty()) {
            co_return std::nullopt;
        }
        co_return UserSettingsRepositoryImpl::fromRecord(record, clock->now().toUTC());
    } catch (...) {
        rethrowAsNetworkUnlessApp(std::current_exception(), QStringLiteral("Failed to fetch remote settings"));
    }
}

QCoro::Task<> pushImpl(std::shared_ptr<MobileSettingsRemoteSource> remote, Json record) {
    try {
        co_await remote->upsertSettings(std::move(record));
    } catch (...) {
        rethrowAsNetworkUnlessApp(std::current_exception(), QStringLiteral("Failed to push settings"));
    }
}

} // namespace

UserSettingsRepositoryImpl::UserSettingsRepositoryImpl(std::shared_ptr<HostedBackendClient> hosted,
                                                       std::shared_ptr<MobileSettingsRemoteSource> remote,
                                                       SettingsFeed feed, std::shared_ptr<Clock> clock)
    : m_hosted(std::move(hosted)), m_remote(std::move(remote)), m_feed(std::move(feed)), m_clock(std::move(clock)) {
    // Tests the members, since the parameters have already been moved from. An empty feed function
    // counts as missing too.
    if (!m_hosted || !m_remote || !m_feed || !m_clock) {
        throw std::invalid_argument("UserSettingsRepositoryImpl: every collaborator is required");
    }
}

UserSettingsEntity UserSettingsRepositoryImpl::fromRecord(const Json& record, const QDateTime& nowUtc) {
    if (!record.is_object()) {
        throw JsonTypeError(QStringLiteral("User settings record is not an object"));
    }
    const auto userId = record.find("user_id");
    if (userId == record.end() || !userId->is_string()) {
        wrongType("user_id");
    }
    UserSettingsEntity s;
    s.userId = toQString(userId->get<std::string>());
    // For the text and flag fields the fallback is the value the fresh entity already holds, so
    // their defaults are defined by the entity alone.
    s.themeMode = readText(record, "theme_mode", s.themeMode);
    s.viewMode = readText(record, "view_mode", s.viewMode);
    s.language = readText(record, "language", s.language);
    s.autoSyncEnabled = readFlag(record, "auto_sync_enabled", s.autoSyncEnabled);
    s.autoProcessEnabled = readFlag(record, "auto_process_enabled", s.autoProcessEnabled);
    s.defaultFilesPrivate = readFlag(record, "default_files_private", s.defaultFilesPrivate);
    s.defaultLinksPrivate = readFlag(record, "default_links_private", s.defaultLinksPrivate);
    s.processPrivateEnabled = readFlag(record, "process_private_enabled", s.processPrivateEnabled);
    s.listTextMode = readText(record, "list_text_mode", s.listTextMode);
    s.updatedAt = readUpdatedAt(record, nowUtc);
    return s;
}

Json UserSettingsRepositoryImpl::toRecord(const UserSettingsEntity& settings) {
    return settings.toRow();
}

QCoro::Task<std::optional<UserSettingsEntity>> UserSettingsRepositoryImpl::getRemoteSettings() {
    return getImpl(m_remote, m_clock);
}

QCoro::Task<> UserSettingsRepositoryImpl::pushSettings(UserSettingsEntity settings) {
    // The record is built before the coroutine starts, so only the upload itself runs under the
    // error conversion.
    return pushImpl(m_remote, toRecord(settings));
}

Stream<UserSettingsEntity> UserSettingsRepositoryImpl::watchSettings() {
    const auto& session = m_hosted->currentSession();
    // The session is looked at once, at the call: without a signed-in user the result is a default
    // stream, and a later sign-in does not connect it to the feed.
    if (!session || session->user.id.isEmpty()) {
        return Stream<UserSettingsEntity>();
    }
    return Stream<UserSettingsEntity>(std::make_shared<SettingsStreamSource>(m_feed(session->user.id), m_clock));
}

} // namespace qn
