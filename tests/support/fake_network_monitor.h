#pragma once

#include "services/connectivity/network_interface_monitor.h"

#include <exception>
#include <memory>

namespace qn::test {

// A network-interface monitor whose interfaces the test sets and whose change events it sends.
class FakeNetworkMonitor final : public NetworkInterfaceMonitor {
public:
    NetworkInterfaceList interfaces{NetworkInterfaceKind::wifi};
    int checks = 0;
    // When set, checkInterfaces throws it.
    std::exception_ptr checkError;

    QCoro::Task<NetworkInterfaceList> checkInterfaces() override {
        ++checks;
        if (checkError) {
            std::rethrow_exception(checkError);
        }
        // A copy: co_return of a member would move it out.
        const NetworkInterfaceList now = interfaces;
        co_return now;
    }
    Stream<NetworkInterfaceList> changes() override { return m_controller->stream(); }

    void sendChange(const NetworkInterfaceList& now) {
        interfaces = now;
        m_controller->add(now);
    }
    void sendError(std::exception_ptr error) { m_controller->addError(std::move(error)); }
    bool listened() const { return m_controller->hasListener(); }

private:
    std::shared_ptr<StreamController<NetworkInterfaceList>> m_controller =
        std::make_shared<StreamController<NetworkInterfaceList>>();
};

} // namespace qn::test
