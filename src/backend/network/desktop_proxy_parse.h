#pragma once

#include <QString>

namespace qn {

// Reads the output of the Windows registry query of the current user's Internet Settings and turns
// it into proxy directives ("DIRECT" or "PROXY host:port"). Pure text functions.
class DesktopProxyParse {
public:
    // True only when ProxyEnable is present with the value 1.
    static bool regDwordEnabled(const QString& output);
    // The ProxyServer value, trimmed; empty when absent.
    static QString regString(const QString& output);
    // The directive for the scheme ("http" or "https").
    static QString directiveForWindows(bool enabled, const QString& server, const QString& scheme);

    // The endpoint of a per-scheme server list ("http=a:80;https=b:443").
    static QString _endpointForScheme(const QString& server, const QString& scheme);
    static QString _proxyOrDirect(const QString& endpoint);
};

// The two system directives, one per scheme.
struct SystemProxyDirectives {
    QString http = QStringLiteral("DIRECT");
    QString https = QStringLiteral("DIRECT");

    bool operator==(const SystemProxyDirectives&) const = default;
};

// Both directives from one registry query output.
SystemProxyDirectives directivesFromRegistryOutput(const QString& output);

} // namespace qn
