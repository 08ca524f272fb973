#pragma once

#include "core/domain/repositories/stream.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace qn {

// The kind of one active network interface as the platform reports it; `none` means there is no
// interface at all.
enum class NetworkInterfaceKind { wifi, ethernet, mobile, vpn, bluetooth, other, none };

QString networkInterfaceKindName(NetworkInterfaceKind kind);

using NetworkInterfaceList = QList<NetworkInterfaceKind>;

// The platform's network-interface monitor: what is up now, and a stream of every change.
class NetworkInterfaceMonitor {
public:
    virtual ~NetworkInterfaceMonitor() = default;

    // The interfaces that are up now.
    virtual QCoro::Task<NetworkInterfaceList> checkInterfaces() = 0;
    // One list per change; a failure of the monitor arrives as a stream error.
    virtual Stream<NetworkInterfaceList> changes() = 0;
};

} // namespace qn
