/*
 * Checks how Windows proxy settings, given as registry query text, turn into one directive for
 * http and one for https. A helper builds that text from an enable flag and a server string, the
 * case table runs it through the whole parser, and separate tests call the parsing steps on short
 * strings. The registry itself is not touched.
 */
#include "backend/network/desktop_proxy_parse.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// Recorded shape of "reg query" output for the current user's Internet Settings.
QString registryOutput(const QString& enable, const QString& server) {
    // Unrelated values stand before and after the proxy entries, so the parser has to find them by
    // name and not by position.
    QString out = QStringLiteral(
        "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\r\n"
        "    DisableCachingOfSSLPages    REG_DWORD    0x0\r\n"
        "    IE5_UA_Backup_Flag    REG_SZ    5.0\r\n");
    if (!enable.isEmpty()) {
        out += QStringLiteral("    ProxyEnable    REG_DWORD    ") + enable + QStringLiteral("\r\n");
    }
    // Tests for null, not for empty: QString() leaves the line out, while "" would write a
    // ProxyServer entry without a value.
    if (!server.isNull()) {
        out += QStringLiteral("    ProxyServer    REG_SZ    ") + server + QStringLiteral("\r\n");
    }
    out += QStringLiteral("    ProxyOverride    REG_SZ    <local>\r\n");
    return out;
}

struct RegistryCase {
    const char* name;
    // Raw text of the DWORD, such as "0x1"; empty leaves the entry out.
    QString enable;
    QString server;
    QString http;
    QString https;
};

class RegistryDirectivesTest : public ::testing::TestWithParam<RegistryCase> {};

TEST_P(RegistryDirectivesTest, GivesOneDirectivePerScheme) {
    const auto& c = GetParam();
    const auto directives = directivesFromRegistryOutput(registryOutput(c.enable, c.server));
    EXPECT_EQ(directives.http, c.http);
    EXPECT_EQ(directives.https, c.https);
}

// DIRECT means no proxy. It and "PROXY host:port" are the forms known from proxy
// auto-configuration scripts.
const QString kDirect = QStringLiteral("DIRECT");

// Only a flag equal to 1 enables the proxy, so 0x00000001 counts and 0x2 does not. A scheme
// without its own entry borrows the first usable one: "http=a:80" serves https too. In "HTTP =
// a:80 ; junk" the key becomes "http" and the part without "=" is dropped. "proxyhost" has no port
// and gives DIRECT.
INSTANTIATE_TEST_SUITE_P(
    Recorded, RegistryDirectivesTest,
    ::testing::Values(
        RegistryCase{"DisabledWithServer", "0x0", "proxy:8080", kDirect, kDirect},
        RegistryCase{"EnabledPlain", "0x1", "proxy:8080", "PROXY proxy:8080", "PROXY proxy:8080"},
        RegistryCase{"EnabledUpperHexOne", "0x00000001", "proxy:8080", "PROXY proxy:8080", "PROXY proxy:8080"},
        RegistryCase{"EnabledTwoIsNotOne", "0x2", "proxy:8080", kDirect, kDirect},
        RegistryCase{"NoEnableValue", "", "proxy:8080", kDirect, kDirect},
        RegistryCase{"EnabledWithoutServer", "0x1", QString(), kDirect, kDirect},
        RegistryCase{"PerScheme", "0x1", "http=a:80;https=b:443", "PROXY a:80", "PROXY b:443"},
        RegistryCase{"HttpOnlyServesHttps", "0x1", "http=a:80", "PROXY a:80", "PROXY a:80"},
        RegistryCase{"HttpsOnlyServesHttp", "0x1", "https=b:443", "PROXY b:443", "PROXY b:443"},
        RegistryCase{"SocksIsFirstUsable", "0x1", "socks=s:1080", "PROXY s:1080", "PROXY s:1080"},
        RegistryCase{"KeysTrimmedAndLowered", "0x1", "HTTP = a:80 ; junk", "PROXY a:80", "PROXY a:80"},
        RegistryCase{"SchemePrefixDropped", "0x1", "https://p.example:3128", "PROXY p.example:3128",
                     "PROXY p.example:3128"},
        RegistryCase{"FirstOfList", "0x1", "p:3128;q:8080", "PROXY p:3128", "PROXY p:3128"},
        RegistryCase{"HostWithoutPort", "0x1", "proxyhost", kDirect, kDirect}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopProxyParseTest, RegStringStopsAtTheLineEndAndTrims) {
    const QString output = QStringLiteral("    ProxyServer    REG_SZ    a:80   \r\n    ProxyOverride    REG_SZ    x\r\n");
    EXPECT_EQ(DesktopProxyParse::regString(output), QStringLiteral("a:80"));
    // Qt treats a null and an empty string as equal, so this check accepts either for text without
    // a match.
    EXPECT_EQ(DesktopProxyParse::regString(QStringLiteral("nothing here")), QString());
}

TEST(DesktopProxyParseTest, PatternsAreCaseSensitive) {
    EXPECT_FALSE(DesktopProxyParse::regDwordEnabled(QStringLiteral("proxyenable    REG_DWORD    0x1")));
    EXPECT_EQ(DesktopProxyParse::regString(QStringLiteral("proxyserver    REG_SZ    a:80")), QString());
}

TEST(DesktopProxyParseTest, ProxyOrDirectStripsOnlyLowerCaseSchemeOnce) {
    EXPECT_EQ(DesktopProxyParse::_proxyOrDirect(QStringLiteral("http://a:1")), QStringLiteral("PROXY a:1"));
    // An upper-case scheme is kept, and the text then still holds a ":".
    EXPECT_EQ(DesktopProxyParse::_proxyOrDirect(QStringLiteral("HTTP://a")), QStringLiteral("PROXY HTTP://a"));
    // Blank text trims to nothing and therefore means no proxy.
    EXPECT_EQ(DesktopProxyParse::_proxyOrDirect(QStringLiteral("  ")), kDirect);
}

} // namespace
} // namespace qn
