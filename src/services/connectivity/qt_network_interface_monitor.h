#pragma once

#include "services/connectivity/network_interface_monitor.h"

#include <QObject>

#include <memory>

namespace qn {

// The network-interface monitor of this platform, over Qt's network information (on Linux the
// NetworkManager or glib backend). A lost network reads as "none"; a platform without a backend, or
// one that cannot tell, reads as one interface of unknown kind, so the reachability probe decides.
class QtNetworkInterfaceMonitor final : public NetworkInterfaceMonitor {
public:
    QtNetworkInterfaceMonitor();
    ~QtNetworkInterfaceMonitor() override;

    QCoro::Task<NetworkInterfaceList> checkInterfaces() override;
    Stream<NetworkInterfaceList> changes() override;

    // Whether a backend of Qt's network information could be loaded.
    bool hasBackend();

private:
    NetworkInterfaceList current();

    QObject m_context;
    std::shared_ptr<StreamController<NetworkInterfaceList>> m_controller;
    bool m_backendTried = false;
    bool m_connected = false;
};

} // namespace qn
