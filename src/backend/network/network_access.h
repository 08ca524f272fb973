#pragma once

#include "backend/network/backend_reachability.h"

#include <QMutex>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

class QNetworkAccessManager;
class QThread;

namespace qn {

// The proxy of a connection to an address (QNetworkProxy::NoProxy for a direct one), with the
// proxy's credentials when it has any.
using ProxyResolver = std::function<QNetworkProxy(const QUrl&)>;

// The one network access layer of the run: one QNetworkAccessManager per thread that sends
// requests, shared by every HTTP client (so connections to a host are kept alive and reused), the
// user's proxy choice applied to every connection, and the slot through which the API clients
// report whether the backend answers. The composition root makes it and hands it to every client.
class NetworkAccess {
public:
    NetworkAccess();
    ~NetworkAccess();
    NetworkAccess(const NetworkAccess&) = delete;
    NetworkAccess& operator=(const NetworkAccess&) = delete;

    // The manager of the calling thread, made there on first use.
    QNetworkAccessManager* manager();

    // Decides the proxy of every connection from now on (also on managers made later). The owner
    // names who installed it; a null resolver restores direct connections.
    void setProxyResolver(ProxyResolver resolver, const void* owner = nullptr);
    // Removes the resolver only while it still belongs to the owner.
    void clearProxyResolver(const void* owner);
    const void* proxyResolverOwner() const;
    // The proxy the current choice gives a connection to the address.
    QNetworkProxy proxyFor(const QUrl& url) const;

    // The connect limit a new HTTP client starts with (a client may set its own).
    void setDefaultConnectTimeout(std::optional<std::chrono::milliseconds> timeout);
    std::optional<std::chrono::milliseconds> defaultConnectTimeout() const;

    BackendReachability& reachability() { return m_reachability; }

    // Aborts every request still in flight on every manager (their callers see a cancellation).
    void abortAll();

private:
    void applyProxy(QNetworkAccessManager* manager);

    mutable QMutex m_mutex;
    std::map<QThread*, QNetworkAccessManager*> m_managers;
    ProxyResolver m_resolver;
    const void* m_resolverOwner = nullptr;
    std::optional<std::chrono::milliseconds> m_defaultConnectTimeout;
    BackendReachability m_reachability;
};

} // namespace qn
