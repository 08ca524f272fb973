#pragma once

#include "backend/network/network_access.h"
#include "core/utils/clock.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace qn {

// The health address of a base address: trailing slashes dropped, then "/health" after a base
// ending in "/api/v1", "/api/v1/health" after any other. Empty for an empty base.
QString quorvelinHealthUrl(const QString& baseUrl);

inline constexpr std::chrono::milliseconds kHealthProbeTimeout{3000};

// True when the own backend's health endpoint answers with status 200. Never fails.
QCoro::Task<bool> probeQuorvelinHealth(QString baseUrl, std::shared_ptr<NetworkAccess> network,
                                       std::shared_ptr<Clock> clock);

} // namespace qn
