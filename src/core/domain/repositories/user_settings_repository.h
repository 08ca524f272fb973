/*
 * Contract for fetching, pushing and watching user settings; the calls take no user id, so an
 * implementation must itself know whose settings are meant.
 */
#pragma once

#include "core/domain/entities/user_settings_entity.h"
#include "core/domain/repositories/stream.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

class UserSettingsRepository {
public:
    virtual ~UserSettingsRepository() = default;

    virtual QCoro::Task<std::optional<UserSettingsEntity>> getRemoteSettings() = 0;
    virtual QCoro::Task<> pushSettings(UserSettingsEntity settings) = 0;
    // An empty stream when signed out.
    virtual Stream<UserSettingsEntity> watchSettings() = 0;
};

} // namespace qn
