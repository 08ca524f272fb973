/*
 * Keeps one QNetworkAccessManager per thread in a map and gives each the current proxy choice. A
 * manager is made on the first call from its thread and leaves the map when that thread finishes.
 * One mutex guards the map, the resolver, its owner and the default connect timeout.
 */
#include "backend/network/network_access.h"

#include "backend/network/http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QThread>

namespace qn {

namespace {

// Consults the resolver for every connection a manager opens.
class ResolverProxyFactory final : public QNetworkProxyFactory {
public:
    explicit ResolverProxyFactory(ProxyResolver resolver) : m_resolver(std::move(resolver)) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        // The list holds a single proxy, so a connection has no second choice to fall back on when
        // that one fails.
        return {m_resolver(query.url())};
    }

private:
    // Each factory has its own copy, so queryProxy needs no lock on the NetworkAccess mutex.
    ProxyResolver m_resolver;
};

} // namespace

NetworkAccess::NetworkAccess() = default;

NetworkAccess::~NetworkAccess() {
    // Must come before the lock: abortAll takes the same mutex, which is not recursive.
    abortAll();
    QMutexLocker lock(&m_mutex);
    for (auto& [thread, manager] : m_managers) {
        // A QObject may be deleted directly only on its own thread; for the others deleteLater
        // leaves the deletion to that thread's event loop.
        if (thread == QThread::currentThread()) {
            delete manager;
        } else {
            manager->deleteLater();
        }
    }
    m_managers.clear();
}

QNetworkAccessManager* NetworkAccess::manager() {
    QThread* thread = QThread::currentThread();
    QMutexLocker lock(&m_mutex);
    auto it = m_managers.find(thread);
    if (it != m_managers.end()) {
        return it->second;
    }
    auto* manager = new QNetworkAccessManager();
    applyProxy(manager);
    m_managers.emplace(thread, manager);
    QObject::connect(thread, &QThread::finished, manager, [this, thread, manager]() {
        QMutexLocker inner(&m_mutex);
        auto found = m_managers.find(thread);
        // A new QThread can get the address of an old one, so the entry goes only while it still
        // holds this very manager.
        if (found != m_managers.end() && found->second == manager) {
            m_managers.erase(found);
        }
        manager->deleteLater();
    });
    return manager;
}

// Reads m_resolver without locking, so the caller must hold m_mutex and be on the manager's
// thread. The manager takes ownership of the factory.
void NetworkAccess::applyProxy(QNetworkAccessManager* manager) {
    manager->setProxyFactory(m_resolver ? new ResolverProxyFactory(m_resolver) : nullptr);
    if (!m_resolver) {
        // Without an explicit NoProxy the manager would follow the application-wide proxy of Qt.
        manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
}

void NetworkAccess::setProxyResolver(ProxyResolver resolver, const void* owner) {
    QMutexLocker lock(&m_mutex);
    m_resolver = std::move(resolver);
    m_resolverOwner = m_resolver ? owner : nullptr;
    for (const auto& entry : m_managers) {
        QNetworkAccessManager* manager = entry.second;
        // Applied directly, because invokeMethod would run the lambda at once on this same thread
        // and it would wait forever for the mutex held here.
        if (entry.first == QThread::currentThread()) {
            applyProxy(manager);
        } else {
            // A manager is used on its own thread only.
            QMetaObject::invokeMethod(manager, [this, manager]() {
                QMutexLocker inner(&m_mutex);
                applyProxy(manager);
            });
        }
    }
}

void NetworkAccess::clearProxyResolver(const void* owner) {
    if (proxyResolverOwner() == owner) {
        setProxyResolver(nullptr, nullptr);
    }
}

const void* NetworkAccess::proxyResolverOwner() const {
    QMutexLocker lock(&m_mutex);
    return m_resolverOwner;
}

QNetworkProxy NetworkAccess::proxyFor(const QUrl& url) const {
    ProxyResolver resolver;
    {
        // Only the copy is made under the lock; the resolver itself runs outside it, so it may
        // call back into this object.
        QMutexLocker lock(&m_mutex);
        resolver = m_resolver;
    }
    return resolver ? resolver(url) : QNetworkProxy(QNetworkProxy::NoProxy);
}

void NetworkAccess::setDefaultConnectTimeout(std::optional<std::chrono::milliseconds> timeout) {
    QMutexLocker lock(&m_mutex);
    m_defaultConnectTimeout = timeout;
}

std::optional<std::chrono::milliseconds> NetworkAccess::defaultConnectTimeout() const {
    QMutexLocker lock(&m_mutex);
    return m_defaultConnectTimeout;
}

void NetworkAccess::abortAll() {
    std::vector<QNetworkAccessManager*> managers;
    {
        // Collected first and aborted after the unlock, since abort() runs the finished handlers
        // at once and one of them may call manager().
        QMutexLocker lock(&m_mutex);
        for (auto& [thread, manager] : m_managers) {
            if (thread == QThread::currentThread()) {
                managers.push_back(manager);
            }
        }
    }
    for (QNetworkAccessManager* manager : managers) {
        // Replies are children of their manager; aborting one finishes it, and its waiting caller
        // resumes with a cancellation.
        for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!reply->isFinished()) {
                reply->abort();
            }
        }
    }
}

} // namespace qn
