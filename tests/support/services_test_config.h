#pragma once

// What every test run of the composition root starts from.

#include "shell/app_services.h"
#include "core/domain/entities/link_entity.h"
#include "services/secure_storage/secure_storage_service.h"
#include "backend/proxy/environment_proxy_reader.h"

#include "support/fake_clock.h"

#include <memory>

namespace qn::test {

// The fake clock, a temporary folder, every address on 127.0.0.1 (page titles too), an in-memory key store and
// session storage, direct connections, and the logger's hand-over to the diagnostic log kept out
// of the way. The processing client's address is the given server's "/api/v1".
inline AppServicesConfig servicesTestConfig(std::shared_ptr<FakeClock> clock, const QString& folder,
                                            const QString& backendUrl, const QString& hostedUrl,
                                            const QString& processingUrl) {
    AppServicesConfig c;
    c.clock = std::move(clock);
    c.documentsFolder = folder;
    c.apiBaseUrl = backendUrl;
    c.hosted = HostedBackendConfig{hostedUrl, QStringLiteral("anon-key")};
    c.processing.baseUrl = processingUrl + QStringLiteral("/api/v1");
    c.appIdentifier = QStringLiteral("app.quorvelin");
    c.authCallbackUrl = QStringLiteral("app.quorvelin.develop://login-callback");
    c.systemProxy = std::make_shared<EnvironmentProxyReader>([](const QString&) { return QString(); });
    c.secureStore = std::make_shared<InMemorySecureStore>();
    c.sessionStorage = std::make_shared<InMemorySessionStorage>();
    c.diagnosticSink = [](const LogRecord&) {};
    // Page titles are fetched from this machine only: an address typed or shared in a test names a
    // host that must never be looked up.
    c.refusePageTitleHost = [](const QString& host) { return host != QLatin1String("127.0.0.1"); };
    c.packageInfo = AppPackageInfo{QStringLiteral("1.2.3"), QStringLiteral("45")};
    return c;
}

// A link of the owner's personal workspace, waiting for AI processing, saved now.
inline LinkEntity pendingLink(const QString& id, const QString& ownerId, const QString& url, const QDateTime& now) {
    LinkEntity link;
    link.id = id;
    link.userId = ownerId;
    link.workspaceId = ownerId;
    link.url = url;
    link.title = QStringLiteral("example.com");
    link.sourceType = QStringLiteral("manual");
    link.aiProcessingState = QStringLiteral("pending");
    link.createdAt = now;
    link.updatedAt = now;
    return link;
}

// The position of the first line that holds the text; -1 when none does.
inline int lineIndex(const QStringList& lines, const QString& text) {
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(text)) {
            return i;
        }
    }
    return -1;
}

} // namespace qn::test
