#pragma once

#include <QString>
#include <QStringList>

#include <optional>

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

// The user name and password a proxy asks for (never logged).
struct ProxyCredentials {
    QString user;
    QString password;

    bool operator==(const ProxyCredentials&) const = default;
};

// The two system directives, one per scheme, the credentials of each proxy, and the hosts that
// bypass the proxy (the entries of a no_proxy list).
struct SystemProxyDirectives {
    QString http = QStringLiteral("DIRECT");
    QString https = QStringLiteral("DIRECT");
    std::optional<ProxyCredentials> httpCredentials;
    std::optional<ProxyCredentials> httpsCredentials;
    QStringList noProxy;

    bool operator==(const SystemProxyDirectives&) const = default;
};

// Whether a host is one a no_proxy list sends direct, read as curl reads it: the list "*" alone
// means every host; an entry names a host and every host of its domain ("example.com" and
// ".example.com" both match example.com and www.example.com, not myexample.com), without regard to
// letter case, a port after the name, or a trailing dot; for a host given as an IP address, an
// entry is an address or a range in CIDR form ("10.0.0.0/8").
bool noProxyMatches(const QStringList& entries, const QString& host);

// Both directives from one registry query output.
SystemProxyDirectives directivesFromRegistryOutput(const QString& output);

} // namespace qn
