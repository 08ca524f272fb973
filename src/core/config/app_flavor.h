#pragma once

#include "core/config/build_settings.h"
#include "core/config/environment_store.h"

#include <QString>

#include <optional>

namespace qn {

// Which environment runs, and the settings that go with it: the run's environment keys over the
// build settings. Before the environment is loaded every key answers its fallback (so the
// environment is then "develop"). Only APP_ENV, APP_NAME, API_BASE_URL and QN_API_KEY are read as
// environment keys; SUPABASE_ANON_KEY and SENTRY_DSN are read too because keys are never compiled
// in.
class AppFlavor {
public:
    explicit AppFlavor(EnvironmentStore environment = {}, BuildSettings build = BuildSettings::compiled());

    // The key's value when the store is loaded and holds it (an empty value is a value), else the
    // fallback.
    QString get(const QString& key, const QString& fallback = QString()) const;

    // APP_ENV, fallback "develop".
    QString environment() const;
    bool isProduction() const { return environment() == QLatin1String("production"); }
    bool isDevelopment() const { return !isProduction(); }
    // "PROD" or "DEV".
    QString environmentLabel() const;
    // APP_NAME, fallback "Quorvelin".
    QString appName() const;
    // The OAuth redirect: the reverse-domain identifier, ".develop" unless production,
    // "://login-callback".
    QString authCallbackUrl() const;

    // The own backend's base address (build setting).
    const QString& apiBaseUrl() const { return m_build.apiBaseUrl; }
    // The hosted backend's address (build setting).
    const QString& supabaseUrl() const { return m_build.supabaseUrl; }
    // The hosted backend's public key: SUPABASE_ANON_KEY of the environment, empty when absent.
    QString supabaseAnonKey() const;
    // The crash-report address: SENTRY_DSN of the environment, empty (crash reporting off) when
    // absent.
    QString sentryDsn() const;
    // The production host of the own backend (build setting).
    const QString& productionApiUrl() const { return m_build.productionApiUrl; }
    bool sentryEnabled() const { return m_build.sentryEnabled; }

    // The local diagnostic log runs only when the environment is loaded and APP_ENV (fallback
    // "develop") is exactly "develop".
    bool diagnosticLogEnabled() const;

    // The processing client's base address: API_BASE_URL trimmed (the production address when it is
    // missing or empty), one trailing "/" dropped, "/api/v1" appended unless it already ends so.
    QString processingBaseUrl() const;
    // QN_API_KEY; none when missing or empty.
    std::optional<QString> processingApiKey() const;

    const EnvironmentStore& environmentStore() const { return m_environment; }
    const BuildSettings& buildSettings() const { return m_build; }

private:
    EnvironmentStore m_environment;
    BuildSettings m_build;
};

} // namespace qn
