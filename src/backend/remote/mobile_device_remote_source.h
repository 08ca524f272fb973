#pragma once

#include "backend/network/mobile_api_client.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace qn {

// The user's registered devices, as JSON maps for the device sync.
class MobileDeviceRemoteSource {
public:
    virtual ~MobileDeviceRemoteSource() = default;
    virtual QCoro::Task<Json> upsert(Json device) = 0;
    virtual QCoro::Task<std::vector<Json>> fetchAll() = 0;
};

class MobileDeviceRemoteSourceImpl : public MobileDeviceRemoteSource {
public:
    explicit MobileDeviceRemoteSourceImpl(std::shared_ptr<MobileApiClient> client);

    QCoro::Task<Json> upsert(Json device) override;
    QCoro::Task<std::vector<Json>> fetchAll() override;

private:
    std::shared_ptr<MobileApiClient> m_client;
};

// The user's profile.
class MobileProfileRemoteSource {
public:
    virtual ~MobileProfileRemoteSource() = default;
    // fields: the changed profile fields, for example "display_name".
    virtual QCoro::Task<Json> updateProfile(Json fields) = 0;
};

class MobileProfileRemoteSourceImpl : public MobileProfileRemoteSource {
public:
    explicit MobileProfileRemoteSourceImpl(std::shared_ptr<MobileApiClient> client);
    QCoro::Task<Json> updateProfile(Json fields) override;

private:
    std::shared_ptr<MobileApiClient> m_client;
};

} // namespace qn
