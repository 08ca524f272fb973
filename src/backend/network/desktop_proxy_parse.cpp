/*
 * Turns the text of a registry query into one proxy directive per scheme, and decides which hosts
 * go past the proxy. The flag and the server text are read once, then run through
 * directiveForWindows for each scheme, which picks an entry when the text is a per-scheme list and
 * leaves the final form to _proxyOrDirect. Input that yields no endpoint ends as "DIRECT", not as
 * an error. noProxyMatches stands apart from this path and compares a host with a list of entries,
 * by value for IP addresses and by domain suffix for names.
 */
#include "backend/network/desktop_proxy_parse.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace qn {

bool DesktopProxyParse::regDwordEnabled(const QString& output) {
    static const QRegularExpression pattern(QStringLiteral("ProxyEnable\\s+REG_DWORD\\s+0x([0-9a-fA-F]+)"));
    const auto match = pattern.match(output);
    if (!match.hasMatch()) {
        return false;
    }
    bool ok = false;
    const qulonglong value = match.captured(1).toULongLong(&ok, 16);
    // A value too long for 64 bits is not 1 either: strip leading zeros and compare the text.
    if (!ok) {
        QString digits = match.captured(1);
        // Stops at one digit, so a text of zeros alone stays "0" instead of becoming empty.
        while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) {
            digits.remove(0, 1);
        }
        return digits == QStringLiteral("1");
    }
    return value == 1;
}

QString DesktopProxyParse::regString(const QString& output) {
    // "." does not cross a line end, so the capture stops at the end of the ProxyServer line.
    static const QRegularExpression pattern(QStringLiteral("ProxyServer\\s+REG_SZ\\s+(\\S[^\\r\\n]*)"));
    const auto match = pattern.match(output);
    if (!match.hasMatch()) {
        return QString();
    }
    return match.captured(1).trimmed();
}

QString DesktopProxyParse::directiveForWindows(bool enabled, const QString& server, const QString& scheme) {
    if (!enabled) {
        return QStringLiteral("DIRECT");
    }
    QString value = server.trimmed();
    if (value.isEmpty()) {
        return QStringLiteral("DIRECT");
    }
    // An equals sign marks a per-scheme list; a plain "a:8080" serves both schemes as it stands.
    if (value.contains(QLatin1Char('='))) {
        value = _endpointForScheme(value, scheme);
    }
    return _proxyOrDirect(value);
}

// The entry for the scheme wins wherever it stands; failing that, http and https stand in for each
// other, and last comes the first entry of the list. With "ftp=f:21;http=a:80", https gets a:80,
// not f:21.
QString DesktopProxyParse::_endpointForScheme(const QString& server, const QString& scheme) {
    std::optional<QString> httpValue;
    std::optional<QString> httpsValue;
    std::optional<QString> firstValue;
    const QStringList parts = server.split(QLatin1Char(';'));
    for (const QString& part : parts) {
        const QStringList pieces = part.split(QLatin1Char('='));
        // Skips empty pieces, as after a closing semicolon, and entries with more than one equals
        // sign.
        if (pieces.size() != 2) {
            continue;
        }
        const QString key = pieces[0].trimmed().toLower();
        const QString value = pieces[1].trimmed();
        // Only the key is lowered, so callers must pass the scheme in lower case.
        if (key == scheme) {
            return value;
        }
        if (key == QStringLiteral("http")) {
            httpValue = value;
        } else if (key == QStringLiteral("https")) {
            httpsValue = value;
        }
        if (!firstValue) {
            firstValue = value;
        }
    }
    if (scheme == QStringLiteral("https") && httpValue) {
        return *httpValue;
    }
    if (scheme == QStringLiteral("http") && httpsValue) {
        return *httpsValue;
    }
    // Empty when no entry was usable, which _proxyOrDirect turns into "DIRECT".
    return firstValue.value_or(QString());
}

QString DesktopProxyParse::_proxyOrDirect(const QString& endpoint) {
    QString value = endpoint;
    if (value.startsWith(QStringLiteral("http://"))) {
        value = value.mid(7);
    } else if (value.startsWith(QStringLiteral("https://"))) {
        value = value.mid(8);
    }
    const qsizetype semicolon = value.indexOf(QLatin1Char(';'));
    if (semicolon >= 0) {
        value = value.left(semicolon);
    }
    value = value.trimmed();
    if (!value.isEmpty() && value.contains(QLatin1Char(':'))) {
        return QStringLiteral("PROXY ") + value;
    }
    return QStringLiteral("DIRECT");
}

namespace {

QString withoutTrailingDot(QString name) {
    while (name.endsWith(QLatin1Char('.'))) {
        name.chop(1);
    }
    return name;
}

// An entry given for an address: "[v6]", "[v6]:port", "v4:port" and bare forms, each maybe with a
// "/bits" range.
QString addressPart(const QString& entry) {
    // What follows the bracket is kept up to its first colon, so a range survives and a port does
    // not: "[fd00::]/8" gives "fd00::/8", "[fd00::1]:443" gives "fd00::1".
    if (entry.startsWith(QLatin1Char('['))) {
        const qsizetype close = entry.indexOf(QLatin1Char(']'));
        return close < 0 ? entry.mid(1) : entry.mid(1, close - 1) + entry.mid(close + 1).section(QLatin1Char(':'), 0, 0);
    }
    // Exactly one colon means a port follows; a bare IPv6 address has at least two and must stay
    // whole.
    return entry.count(QLatin1Char(':')) == 1 ? entry.section(QLatin1Char(':'), 0, 0) : entry;
}

} // namespace

bool noProxyMatches(const QStringList& entries, const QString& host) {
    // Beside other entries the star is no wildcard and is compared like any other text.
    if (entries.size() == 1 && entries.first().trimmed() == QLatin1String("*")) {
        return true;
    }
    const QString name = withoutTrailingDot(host.trimmed().toLower());
    if (name.isEmpty()) {
        return false;
    }
    QHostAddress address;
    const bool isAddress = address.setAddress(name);
    for (const QString& raw : entries) {
        const QString entry = raw.trimmed().toLower();
        if (entry.isEmpty()) {
            continue;
        }
        if (isAddress) {
            const QString part = addressPart(entry);
            if (part.contains(QLatin1Char('/'))) {
                const auto subnet = QHostAddress::parseSubnet(part);
                // parseSubnet reports a malformed range with a negative prefix length.
                if (subnet.second >= 0 && address.isInSubnet(subnet)) {
                    return true;
                }
            } else if (QHostAddress(part) == address) {
                return true;
            }
            continue;
        }
        QString pattern = entry.section(QLatin1Char(':'), 0, 0);
        while (pattern.startsWith(QLatin1Char('.'))) {
            pattern.remove(0, 1);
        }
        pattern = withoutTrailingDot(pattern);
        // Entries such as "." or ":80" leave no name to compare.
        if (pattern.isEmpty()) {
            continue;
        }
        if (name == pattern || name.endsWith(QLatin1Char('.') + pattern)) {
            return true;
        }
    }
    return false;
}

// The query output yields directives only, so the credentials and the noProxy list keep their
// empty defaults.
SystemProxyDirectives directivesFromRegistryOutput(const QString& output) {
    const bool enabled = DesktopProxyParse::regDwordEnabled(output);
    const QString server = DesktopProxyParse::regString(output);
    SystemProxyDirectives directives;
    directives.http = DesktopProxyParse::directiveForWindows(enabled, server, QStringLiteral("http"));
    directives.https = DesktopProxyParse::directiveForWindows(enabled, server, QStringLiteral("https"));
    return directives;
}

} // namespace qn
