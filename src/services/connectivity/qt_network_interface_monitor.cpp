/*
 * Turns Qt's network information into lists of exactly one interface kind, on request through
 * checkInterfaces() and as a stream through changes(). Both go through current(), so a polled
 * answer and an event follow the same mapping. The Qt backend is loaded on first use, and Qt's
 * signals are connected by the first changes() call that finds a backend.
 */
#include "services/connectivity/qt_network_interface_monitor.h"

#include <QNetworkInformation>

namespace qn {

namespace {

NetworkInterfaceKind kindOf(QNetworkInformation::TransportMedium medium) {
    switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet: return NetworkInterfaceKind::ethernet;
    case QNetworkInformation::TransportMedium::WiFi: return NetworkInterfaceKind::wifi;
    case QNetworkInformation::TransportMedium::Cellular: return NetworkInterfaceKind::mobile;
    case QNetworkInformation::TransportMedium::Bluetooth: return NetworkInterfaceKind::bluetooth;
    default: return NetworkInterfaceKind::other;
    }
}

} // namespace

QtNetworkInterfaceMonitor::QtNetworkInterfaceMonitor()
    : m_controller(std::make_shared<StreamController<NetworkInterfaceList>>()) {}

QtNetworkInterfaceMonitor::~QtNetworkInterfaceMonitor() {
    m_controller->close();
}

bool QtNetworkInterfaceMonitor::hasBackend() {
    // Loading is tried once per monitor, but instance() is asked again on each call, so a backend
    // loaded elsewhere later still counts.
    if (!m_backendTried) {
        m_backendTried = true;
        // The default backend fails headless; asking for reachability loads the one that works.
        if (!QNetworkInformation::instance()) {
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
        }
    }
    return QNetworkInformation::instance() != nullptr;
}

NetworkInterfaceList QtNetworkInterfaceMonitor::current() {
    if (!hasBackend()) {
        return {NetworkInterfaceKind::other};
    }
    const QNetworkInformation* info = QNetworkInformation::instance();
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return {NetworkInterfaceKind::none};
    case QNetworkInformation::Reachability::Unknown:
        return {NetworkInterfaceKind::other};
    // Local and site-only reach count as up too: over WiFi they give {wifi}, not {none}.
    default:
        return {kindOf(info->transportMedium())};
    }
}

QCoro::Task<NetworkInterfaceList> QtNetworkInterfaceMonitor::checkInterfaces() {
    co_return current();
}

Stream<NetworkInterfaceList> QtNetworkInterfaceMonitor::changes() {
    if (!m_connected && hasBackend()) {
        m_connected = true;
        QNetworkInformation* info = QNetworkInformation::instance();
        auto emitCurrent = [this] { m_controller->add(current()); };
        // With m_context as receiver the connections end with this object, which the captured this
        // relies on. A change that fires both signals adds two lists.
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, &m_context, emitCurrent);
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, &m_context, emitCurrent);
    }
    return m_controller->stream();
}

} // namespace qn
