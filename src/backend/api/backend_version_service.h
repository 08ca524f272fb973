#pragma once

#include "backend/network/network_access.h"
#include "core/utils/clock.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace qn {

// Reads the own backend's version from its health endpoint for the settings screen.
class BackendVersionService {
public:
    static constexpr std::chrono::milliseconds kTimeout{5000};

    BackendVersionService(const QString& baseUrl, std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock);

    // Trims, drops one trailing "/" and then a trailing "/api/v1", and appends "/api/v1/health".
    static QString _buildHealthUrl(const QString& baseUrl);

    const QString& healthUrl() const { return m_healthUrl; }

    // The version text, or nullopt. Never fails: every failure is logged.
    QCoro::Task<std::optional<QString>> fetchVersion() const;

private:
    QString m_healthUrl;
    std::shared_ptr<NetworkAccess> m_network;
    std::shared_ptr<Clock> m_clock;
};

} // namespace qn
