/*
 * Chooses a proxy for each URL from a mode, a custom host and port, and the last reading of the
 * system proxy. install hooks the choice into the network layer and into Qt's process-wide
 * factory, then loads the stored preferences and reads the system setting. Both hooks end in
 * proxyFor, which resolves the URL to a textual directive and turns that into a QNetworkProxy. One
 * mutex guards the settings, and no coroutine holds it across a wait. The setters change memory
 * only; save writes the preferences.
 */
#include "backend/network/desktop_proxy_io.h"

#include "core/errors/app_exception.h"
#include "backend/api/backend_health_probe.h"

#include <QMutexLocker>
#include <QNetworkProxyFactory>

#include <stdexcept>

namespace qn {

namespace {

constexpr auto kDirect = "DIRECT";

// Makes the choice reach connections that are not opened through our own clients too (web
// sockets, any manager made elsewhere in the process).
class DesktopProxyNetworkFactory final : public QNetworkProxyFactory {
public:
    explicit DesktopProxyNetworkFactory(std::weak_ptr<const DesktopProxy> proxy) : m_proxy(std::move(proxy)) {}

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        auto proxy = m_proxy.lock();
        // The factory can outlive the settings object, and connections then go direct.
        if (!proxy) {
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        }
        QUrl url = query.url();
        if (url.isEmpty()) {
            url.setScheme(query.protocolTag().isEmpty() ? QStringLiteral("http") : query.protocolTag().toLower());
            url.setHost(query.peerHostName());
            if (query.peerPort() > 0) {
                url.setPort(query.peerPort());
            }
        }
        return {proxy->proxyFor(url)};
    }

private:
    std::weak_ptr<const DesktopProxy> m_proxy;
};

} // namespace

QString desktopProxyModeName(DesktopProxyMode mode) {
    switch (mode) {
    case DesktopProxyMode::none:
        return QStringLiteral("none");
    case DesktopProxyMode::system:
        return QStringLiteral("system");
    case DesktopProxyMode::custom:
        return QStringLiteral("custom");
    }
    return QStringLiteral("system");
}

// Compares against desktopProxyModeName, so both directions share one spelling. The match is
// exact: "custom" is found, "Custom" gives nullopt. A new mode must be added to this list to be
// readable from preferences.
std::optional<DesktopProxyMode> desktopProxyModeFromName(const QString& name) {
    for (auto mode : {DesktopProxyMode::none, DesktopProxyMode::system, DesktopProxyMode::custom}) {
        if (desktopProxyModeName(mode) == name) {
            return mode;
        }
    }
    return std::nullopt;
}

std::shared_ptr<DesktopProxy> DesktopProxy::create(std::shared_ptr<PreferencesStore> preferences,
                                                   std::shared_ptr<SystemProxyReader> systemReader,
                                                   QString apiBaseUrl, std::shared_ptr<NetworkAccess> network,
                                                   std::shared_ptr<Clock> clock) {
    // The object must live in a shared_ptr: installFactory takes a weak reference to it, and the
    // coroutines call shared_from_this, which throws when no shared_ptr owns the object.
    return std::shared_ptr<DesktopProxy>(new DesktopProxy(std::move(preferences), std::move(systemReader),
                                                          std::move(apiBaseUrl), std::move(network), std::move(clock)));
}

DesktopProxy::DesktopProxy(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<SystemProxyReader> systemReader,
                           QString apiBaseUrl, std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock)
    : m_preferences(std::move(preferences)),
      m_systemReader(std::move(systemReader)),
      m_apiBaseUrl(std::move(apiBaseUrl)),
      m_network(std::move(network)),
      m_clock(requireClock(clock, "DesktopProxy")) {
    if (!m_network) {
        throw std::invalid_argument("DesktopProxy needs the network access layer");
    }
}

// The weak references in both hooks no longer lock by now, so lookups already answer NoProxy.
// uninstall identifies the owner by raw pointer and therefore still works here, where
// shared_from_this would throw.
DesktopProxy::~DesktopProxy() {
    uninstall();
}

DesktopProxyMode DesktopProxy::mode() const {
    QMutexLocker lock(&m_mutex);
    return m_mode;
}

// Takes effect with the next lookup. Switching to system mode uses the directives read last until
// a refresh replaces them.
void DesktopProxy::setMode(DesktopProxyMode mode) {
    QMutexLocker lock(&m_mutex);
    m_mode = mode;
}

QString DesktopProxy::host() const {
    QMutexLocker lock(&m_mutex);
    return m_host;
}

void DesktopProxy::setHost(QString host) {
    QMutexLocker lock(&m_mutex);
    m_host = std::move(host);
}

int DesktopProxy::port() const {
    QMutexLocker lock(&m_mutex);
    return m_port;
}

void DesktopProxy::setPort(int port) {
    QMutexLocker lock(&m_mutex);
    m_port = port;
}

SystemProxyDirectives DesktopProxy::systemDirectives() const {
    QMutexLocker lock(&m_mutex);
    return m_system;
}

void DesktopProxy::installFactory() {
    // This object holds the network layer, so a strong capture in a resolver kept there would form
    // a reference cycle.
    std::weak_ptr<const DesktopProxy> weak = weak_from_this();
    m_network->setProxyResolver(
        [weak](const QUrl& url) {
            if (auto proxy = weak.lock()) {
                return proxy->proxyFor(url);
            }
            return QNetworkProxy(QNetworkProxy::NoProxy);
        },
        this);
    m_network->setDefaultConnectTimeout(kConnectTimeout);
    // Qt asks one process-wide factory for the connections it opens outside our clients.
    QNetworkProxyFactory::setApplicationProxyFactory(new DesktopProxyNetworkFactory(weak));
    // Tracked apart from the resolver, whose slot may pass to another owner while the Qt factory
    // still has to be removed.
    m_appFactoryInstalled = true;
}

bool DesktopProxy::installed() const {
    return m_network->proxyResolverOwner() == this;
}

void DesktopProxy::uninstall() {
    // A resolver that someone else has installed meanwhile stays, together with the default
    // connect timeout.
    if (installed()) {
        m_network->clearProxyResolver(this);
        m_network->setDefaultConnectTimeout(std::nullopt);
    }
    if (m_appFactoryInstalled) {
        // Qt owns the factory and deletes it when it is replaced, so there is no delete here.
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        m_appFactoryInstalled = false;
    }
}

QCoro::Task<> DesktopProxy::install() {
    // Held for the whole call: members are used again after each wait.
    const auto self = shared_from_this();
    // The hooks go in before the preferences and the system proxy are read, so a request made
    // during the wait below already goes through proxyFor with the settings known so far.
    installFactory();

    // The legacy key is consulted only when the current one yields no value. Nothing is migrated
    // here; save writes the current keys only.
    auto readWithFallback = [this](const QString& key, const QString& legacyKey) -> std::optional<QString> {
        if (auto value = m_preferences->getString(key)) {
            return value;
        }
        return m_preferences->getString(legacyKey);
    };
    const auto modeName = readWithFallback(kModeKey, kLegacyModeKey);
    const auto hostText = readWithFallback(kHostKey, kLegacyHostKey);
    const auto portText = readWithFallback(kPortKey, kLegacyPortKey);

    DesktopProxyMode mode = DesktopProxyMode::system;
    if (modeName) {
        mode = desktopProxyModeFromName(*modeName).value_or(DesktopProxyMode::system);
    }
    int port = kDefaultPort;
    // " 8080 " is read as 8080, while "80a" leaves the default port. The range is not checked
    // here: 70000 is kept, and resolve then goes direct in custom mode.
    if (portText) {
        bool ok = false;
        const int parsed = portText->trimmed().toInt(&ok);
        if (ok) {
            port = parsed;
        }
    }
    {
        // The three values change under one lock, so a lookup cannot combine the new mode with the
        // old host or port.
        QMutexLocker lock(&m_mutex);
        m_mode = mode;
        m_host = hostText.value_or(QString());
        m_port = port;
    }
    co_await refreshSystemProxy();
}

QCoro::Task<> DesktopProxy::refreshSystemProxy() {
    co_await readSystem();
}

QCoro::Task<> DesktopProxy::readSystem() {
    // Held for the whole call: members are used again after each wait.
    const auto self = shared_from_this();
    SystemProxyDirectives directives;
    // Without a reader the directives stay default-constructed and replace any earlier reading,
    // just as after a failed read.
    if (m_systemReader) {
        try {
            directives = co_await m_systemReader->read();
        } catch (...) {
            // An unreadable system setting means direct connections; it is not worth a report.
            directives = SystemProxyDirectives{};
        }
    }
    // Locked only after the wait: a mutex held across a suspension would block every lookup until
    // the read finished.
    QMutexLocker lock(&m_mutex);
    m_system = directives;
}

DesktopProxy::Resolved DesktopProxy::resolve(const QUrl& uri) const {
    const QString host = uri.host();
    // These two hosts go direct in each mode, before any setting is looked at.
    if (host == QStringLiteral("localhost") || host == QStringLiteral("127.0.0.1")) {
        return {QString::fromLatin1(kDirect), std::nullopt};
    }
    QMutexLocker lock(&m_mutex);
    switch (m_mode) {
    case DesktopProxyMode::custom: {
        const QString customHost = m_host.trimmed();
        // Host " proxy.local " with port 3128 gives "PROXY proxy.local:3128". A blank host or a
        // port such as 0 means a direct connection, not a fall back to the system proxy.
        if (!customHost.isEmpty() && m_port >= 1 && m_port <= 65535) {
            return {QStringLiteral("PROXY ") + customHost + QLatin1Char(':') + QString::number(m_port), std::nullopt};
        }
        return {QString::fromLatin1(kDirect), std::nullopt};
    }
    case DesktopProxyMode::system:
        // The hosts the system lists as bypassing the proxy go direct: through a proxy a request
        // meant for the local network would be sent, with its credentials, to an outside machine.
        if (noProxyMatches(m_system.noProxy, host)) {
            return {QString::fromLatin1(kDirect), std::nullopt};
        }
        if (uri.scheme() == QStringLiteral("https")) {
            return {m_system.https, m_system.httpsCredentials};
        }
        return {m_system.http, m_system.httpCredentials};
    case DesktopProxyMode::none:
        break;
    }
    return {QString::fromLatin1(kDirect), std::nullopt};
}

QString DesktopProxy::findProxy(const QUrl& uri) const {
    return resolve(uri).directive;
}

QNetworkProxy DesktopProxy::proxyFor(const QUrl& uri) const {
    const Resolved resolved = resolve(uri);
    QNetworkProxy proxy = proxyForDirective(resolved.directive);
    // The directive text carries no credentials, so they are added here, and only to an HTTP
    // proxy; a direct result gets none. Custom mode supplies none either.
    if (resolved.credentials && proxy.type() == QNetworkProxy::HttpProxy) {
        proxy.setUser(resolved.credentials->user);
        proxy.setPassword(resolved.credentials->password);
    }
    return proxy;
}

QCoro::Task<> DesktopProxy::prepareForSignIn() {
    // Held for the whole call: members are used again after each wait.
    const auto self = shared_from_this();
    // Installs the hooks again if the resolver slot is empty or held by another owner. Preferences
    // are not reloaded, so the mode, host and port in memory stay in force.
    if (!installed()) {
        installFactory();
    }
    // The system setting may have changed since the last reading, so it is read afresh.
    if (mode() == DesktopProxyMode::system) {
        co_await refreshSystemProxy();
    }
}

QCoro::Task<> DesktopProxy::save() {
    // Held for the whole call: members are used again after each wait.
    const auto self = shared_from_this();
    DesktopProxyMode mode;
    QString host;
    int port;
    {
        // Works on a snapshot, so the lock is not held while preferences are written, and the mode
        // tested below is the one that was stored even if a setter runs meanwhile.
        QMutexLocker lock(&m_mutex);
        mode = m_mode;
        host = m_host;
        port = m_port;
    }
    m_preferences->setString(kModeKey, desktopProxyModeName(mode));
    m_preferences->setString(kHostKey, host);
    m_preferences->setString(kPortKey, QString::number(port));
    if (mode == DesktopProxyMode::system) {
        co_await refreshSystemProxy();
    }
}

QCoro::Task<> DesktopProxy::testHealth() {
    // Held for the whole call: members are used again after each wait.
    const auto self = shared_from_this();
    // Works from the settings in memory, saved or not. Returning normally means the backend
    // answered as expected; each failed check throws.
    if (mode() == DesktopProxyMode::system) {
        co_await refreshSystemProxy();
    }
    // The same root rule as the health probe, so a base that already ends in "/api/v1" is not
    // given the path twice.
    const QString url = quorvelinHealthUrl(m_apiBaseUrl);
    if (url.isEmpty()) {
        throw NetworkException(QStringLiteral("The backend address is not set"));
    }
    auto client = std::make_unique<HttpClient>(m_network, m_clock);
    client->setConnectTimeout(kConnectTimeout);
    client->setReceiveTimeout(kHealthReceiveTimeout);

    TransportRequest request;
    request.method = "GET";
    request.url = QUrl(url);
    request.path = url;
    HttpCallOptions options;
    // Lets an error status come back as a response, so that the check below can turn a 503 into
    // "HTTP 503".
    options.acceptAnyStatus = true;
    std::exception_ptr failure;
    TransportResponse response;
    try {
        response = co_await client->send(std::move(request), QByteArray(), std::move(options));
    } catch (...) {
        // Kept aside rather than rethrown at once, so that the client is closed first.
        failure = std::current_exception();
    }
    // Closed forcibly after success and failure alike.
    client->close(true);
    client.reset();
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (response.statusCode != 200) {
        throw HttpException(QStringLiteral("HTTP ") + QString::number(response.statusCode));
    }
    // A body that is not JSON at all fails with the decoder's own error.
    if (jsonNestedTooDeep(response.rawBody)) {
        throw std::runtime_error("Health response was not a JSON object");
    }
    // An empty body throws in the parser, while "[]" parses and is refused by the object check.
    // Any object passes, since its fields are not examined.
    const Json body = Json::parse(response.rawBody.constBegin(), response.rawBody.constEnd());
    if (!body.is_object()) {
        throw std::runtime_error("Health response was not a JSON object");
    }
}

} // namespace qn
