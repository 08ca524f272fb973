/*
 * Answers configuration questions from two value objects it holds: the environment store and the
 * build settings. Key lookups pass through get(), which supplies the fallback. Nothing is cached,
 * so the production or develop choice is worked out again from environment() at each call.
 */
#include "core/config/app_flavor.h"

namespace qn {

AppFlavor::AppFlavor(EnvironmentStore environment, BuildSettings build)
    : m_environment(std::move(environment)), m_build(std::move(build)) {}

QString AppFlavor::get(const QString& key, const QString& fallback) const {
    return m_environment.value(key).value_or(fallback);
}

QString AppFlavor::environment() const {
    return get(QStringLiteral("APP_ENV"), QStringLiteral("develop"));
}

QString AppFlavor::environmentLabel() const {
    return isProduction() ? QStringLiteral("PROD") : QStringLiteral("DEV");
}

QString AppFlavor::appName() const {
    return get(QStringLiteral("APP_NAME"), QStringLiteral("Quorvelin"));
}

QString AppFlavor::authCallbackUrl() const {
    return m_build.appIdentifier + (isProduction() ? QString() : QStringLiteral(".develop")) +
           QStringLiteral("://login-callback");
}

QString AppFlavor::supabaseAnonKey() const {
    return get(QStringLiteral("SUPABASE_ANON_KEY"));
}

QString AppFlavor::sentryDsn() const {
    return get(QStringLiteral("SENTRY_DSN")).trimmed();
}

bool AppFlavor::diagnosticLogEnabled() const {
    // The loaded check matters because an unloaded store also answers "develop", through the
    // fallback.
    return m_environment.isLoaded() && environment() == QLatin1String("develop");
}

QString AppFlavor::processingBaseUrl() const {
    QString url = get(QStringLiteral("API_BASE_URL")).trimmed();
    if (url.isEmpty()) {
        url = m_build.productionApiUrl;
    }
    if (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    // Runs after the slash is dropped, so "host/" gives "host/api/v1" and "host/api/v1/" gives
    // "host/api/v1" without a second suffix. The production address passes through the same steps.
    if (!url.endsWith(QLatin1String("/api/v1"))) {
        url += QStringLiteral("/api/v1");
    }
    return url;
}

std::optional<QString> AppFlavor::processingApiKey() const {
    const QString key = get(QStringLiteral("QN_API_KEY"));
    if (key.isEmpty()) {
        return std::nullopt;
    }
    return key;
}

} // namespace qn
