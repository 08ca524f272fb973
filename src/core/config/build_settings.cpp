/*
 * Copies the macros of the build values header into a BuildSettings object, so that other code
 * reads ordinary fields instead of macros.
 */
#include "core/config/build_settings.h"

#include "core/config/build_settings_values.h"

namespace qn {

BuildSettings BuildSettings::compiled() {
    BuildSettings settings;
    settings.appEnv = QString::fromUtf8(QN_BUILD_APP_ENV);
    settings.appName = QString::fromUtf8(QN_BUILD_APP_NAME);
    settings.apiBaseUrl = QString::fromUtf8(QN_BUILD_API_BASE_URL);
    settings.productionApiUrl = QString::fromUtf8(QN_BUILD_PRODUCTION_API_URL);
    settings.supabaseUrl = QString::fromUtf8(QN_BUILD_SUPABASE_URL);
    settings.googleWebClientId = QString::fromUtf8(QN_BUILD_GOOGLE_WEB_CLIENT_ID);
    settings.appIdentifier = QString::fromUtf8(QN_BUILD_APP_IDENTIFIER);
    settings.webSiteUrl = QString::fromUtf8(QN_BUILD_WEB_SITE_URL);
    settings.privacyPolicyUrl = QString::fromUtf8(QN_BUILD_PRIVACY_POLICY_URL);
    settings.termsOfServiceUrl = QString::fromUtf8(QN_BUILD_TERMS_OF_SERVICE_URL);
    // Unlike the text settings, this macro is compared as a number: zero turns the flag off and
    // overrides the struct's default of true.
    settings.sentryEnabled = QN_SENTRY_ENABLED != 0;
    return settings;
}

} // namespace qn
