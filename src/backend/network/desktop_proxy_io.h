#pragma once

#include "backend/network/desktop_proxy_parse.h"
#include "backend/network/http_client.h"
#include "backend/network/network_access.h"
#include "backend/network/preferences_store.h"
#include "backend/network/system_proxy_reader.h"
#include "core/utils/clock.h"

#include <QMutex>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace qn {

enum class DesktopProxyMode { none, system, custom };

QString desktopProxyModeName(DesktopProxyMode mode);
std::optional<DesktopProxyMode> desktopProxyModeFromName(const QString& name);

// The user's proxy choice for every outgoing connection of the process: no proxy, the system proxy,
// or a host and port of the user's own. One instance per run, made by the composition root and
// shared with the proxy settings screen and the sign-in flow. Installed, it resolves every
// connection of the run's network access (whose clients then give up connecting after 12 s) and
// of Qt's own application proxy factory (web sockets); uninstall() takes both back.
class DesktopProxy : public std::enable_shared_from_this<DesktopProxy> {
public:
    static inline const QString kModeKey = QStringLiteral("qn_desktop_proxy_mode");
    static inline const QString kHostKey = QStringLiteral("qn_desktop_proxy_host");
    static inline const QString kPortKey = QStringLiteral("qn_desktop_proxy_port");
    static inline const QString kLegacyModeKey = QStringLiteral("qn_windows_proxy_mode");
    static inline const QString kLegacyHostKey = QStringLiteral("qn_windows_proxy_host");
    static inline const QString kLegacyPortKey = QStringLiteral("qn_windows_proxy_port");
    static constexpr int kDefaultPort = 8080;
    static constexpr std::chrono::milliseconds kConnectTimeout{12000};
    static constexpr std::chrono::milliseconds kHealthReceiveTimeout{12000};

    // apiBaseUrl: the own backend's base address, probed by testHealth.
    static std::shared_ptr<DesktopProxy> create(std::shared_ptr<PreferencesStore> preferences,
                                                std::shared_ptr<SystemProxyReader> systemReader,
                                                QString apiBaseUrl, std::shared_ptr<NetworkAccess> network,
                                                std::shared_ptr<Clock> clock);
    ~DesktopProxy();

    DesktopProxyMode mode() const;
    // Takes effect for the next connection at once, before it is saved.
    void setMode(DesktopProxyMode mode);
    QString host() const;
    void setHost(QString host);
    int port() const;
    void setPort(int port);
    SystemProxyDirectives systemDirectives() const;

    // Takes over the proxy choice of the network access, loads the saved choice and reads the
    // system proxy.
    QCoro::Task<> install();
    bool installed() const;
    // Hands the connections back to direct ones (at shutdown).
    void uninstall();
    QCoro::Task<> refreshSystemProxy();
    // The directive for a connection to the address: "DIRECT" or "PROXY host:port".
    QString findProxy(const QUrl& uri) const;
    // The proxy of that directive, carrying the system proxy's credentials when it has any.
    QNetworkProxy proxyFor(const QUrl& uri) const;
    // Makes sure the proxy choice is ours before a browser sign-in, and re-reads the system proxy.
    QCoro::Task<> prepareForSignIn();
    // Persists the current choice.
    QCoro::Task<> save();
    // Completes when the backend's health endpoint answers well through the current choice; fails
    // otherwise with the reason.
    QCoro::Task<> testHealth();

private:
    DesktopProxy(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<SystemProxyReader> systemReader,
                 QString apiBaseUrl, std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock);
    void installFactory();
    struct Resolved {
        QString directive;
        std::optional<ProxyCredentials> credentials;
    };
    Resolved resolve(const QUrl& uri) const;
    QCoro::Task<> readSystem();

    std::shared_ptr<PreferencesStore> m_preferences;
    std::shared_ptr<SystemProxyReader> m_systemReader;
    QString m_apiBaseUrl;
    std::shared_ptr<NetworkAccess> m_network;
    std::shared_ptr<Clock> m_clock;
    bool m_appFactoryInstalled = false;

    // Connections may be opened on other threads; the choice is read under the lock.
    mutable QMutex m_mutex;
    DesktopProxyMode m_mode = DesktopProxyMode::system;
    QString m_host;
    int m_port = kDefaultPort;
    SystemProxyDirectives m_system;
};


} // namespace qn
