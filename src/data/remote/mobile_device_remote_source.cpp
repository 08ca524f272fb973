#include "data/remote/mobile_device_remote_source.h"

#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "core/utils/app_logger.h"

namespace qn {

namespace {

const QString kDeviceTag = QStringLiteral("DeviceRemote");

// API errors are the caller's to report; anything else is unexpected here and logged once.
void logUnexpected(const std::exception_ptr& failure, const QString& prefix) {
    try {
        std::rethrow_exception(failure);
    } catch (const QuorvelinApiException&) {
    } catch (...) {
        AppLogger::log(prefix + describeError(failure), kDeviceTag);
    }
}

} // namespace

MobileDeviceRemoteSourceImpl::MobileDeviceRemoteSourceImpl(std::shared_ptr<MobileApiClient> client)
    : m_client(std::move(client)) {}

QCoro::Task<Json> MobileDeviceRemoteSourceImpl::upsert(Json device) {
    std::exception_ptr failure;
    Json stored;
    try {
        stored = (co_await m_client->upsertDevice(std::move(device))).toJson();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logUnexpected(failure, QStringLiteral("Error upserting device: "));
        std::rethrow_exception(failure);
    }
    co_return stored;
}

QCoro::Task<std::vector<Json>> MobileDeviceRemoteSourceImpl::fetchAll() {
    std::exception_ptr failure;
    std::vector<Json> devices;
    try {
        const MobileDevicesPage page = co_await m_client->getDevices();
        for (const MobileDeviceRecord& record : page.data) {
            devices.push_back(record.toJson());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logUnexpected(failure, QStringLiteral("Error fetching devices: "));
        std::rethrow_exception(failure);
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
