#pragma once

#include <QString>

namespace qn {

// The settings fixed when the library is built (CMake cache variables, see the top-level
// CMakeLists.txt). Addresses and names only: no key or secret is ever compiled in.
struct BuildSettings {
    // The build table's values of APP_ENV and APP_NAME.
    QString appEnv;
    QString appName;
    // The own backend's base address (the integration host): every client but the processing one.
    QString apiBaseUrl;
    // The own backend's production address: the processing client's fallback and a crash-report
    // trace target.
    QString productionApiUrl;
    // The hosted backend's address.
    QString supabaseUrl;
    // The OAuth web client identifier (public).
    QString googleWebClientId;
    // The application's reverse-domain identifier, the scheme of the sign-in callback.
    QString appIdentifier;
    // The product web site's HTTPS base address (team invite links are "/join/<token>" under it).
    QString webSiteUrl;
    // The pages the sign-in screen links to.
    QString privacyPolicyUrl;
    QString termsOfServiceUrl;
    // Crash reporting is built in (it still needs an address at run time).
    bool sentryEnabled = true;

    // The values this library was built with.
    static BuildSettings compiled();
};

} // namespace qn
