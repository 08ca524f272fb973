/*
 * Turns the client's typed device and profile answers into the JSON maps callers work with. Both
 * device calls pass their failures through a mapper that logs whatever is not a
 * QuorvelinApiException, while the profile update awaits the client directly and logs nothing.
 */
#include "backend/remote/mobile_device_remote_source.h"

#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "core/utils/app_logger.h"
#include "backend/remote/remote_source_support.h"

namespace qn {

namespace {

const QString kDeviceTag = QStringLiteral("DeviceRemote");

// API errors are the caller's to report; anything else is unexpected here and logged once. The
// failure itself passes on unchanged.
remote::FailureMapper logsUnexpected(const char* prefix) {
    // The lambda captures the bare pointer, so prefix must outlive the awaited call; the string
    // literals passed below do.
    return [prefix](const std::exception_ptr& failure) {
        // An exception_ptr can't be inspected directly, so it is rethrown here to sort it by type.
        // Both handlers swallow it, and the mapper returns normally.
        try {
            std::rethrow_exception(failure);
        } catch (const QuorvelinApiException&) {
            // Reported by the caller.
        } catch (...) {
            AppLogger::log(QString::fromLatin1(prefix) + describeError(failure), kDeviceTag);
        }
    };
}

} // namespace

MobileDeviceRemoteSourceImpl::MobileDeviceRemoteSourceImpl(std::shared_ptr<MobileApiClient> client)
    : m_client(std::move(client)) {}

QCoro::Task<Json> MobileDeviceRemoteSourceImpl::upsert(Json device) {
    const MobileDeviceRecord stored =
        co_await remote::mapFailures(m_client->upsertDevice(std::move(device)), logsUnexpected("Error upserting device: "));
    co_return stored.toJson();
}

QCoro::Task<std::vector<Json>> MobileDeviceRemoteSourceImpl::fetchAll() {
    const MobileDevicesPage page =
        co_await remote::mapFailures(m_client->getDevices(), logsUnexpected("Error fetching devices: "));
    std::vector<Json> devices;
    // An empty page gives an empty vector, not an error.
    devices.reserve(page.data.size());
    for (const MobileDeviceRecord& record : page.data) {
        devices.push_back(record.toJson());
    }
    co_return devices;
}

MobileProfileRemoteSourceImpl::MobileProfileRemoteSourceImpl(std::shared_ptr<MobileApiClient> client)
    : m_client(std::move(client)) {}

QCoro::Task<Json> MobileProfileRemoteSourceImpl::updateProfile(Json fields) {
    const MobileProfileRecord profile = co_await m_client->updateProfile(std::move(fields));
    co_return profile.toJson();
}

} // namespace qn
