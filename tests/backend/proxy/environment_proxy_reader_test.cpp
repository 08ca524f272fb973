#include "backend/proxy/environment_proxy_reader.h"

#include "support/await.h"

#include <gtest/gtest.h>

#include <map>

namespace qn {
namespace {

struct EnvCase {
    const char* name;
    QString value;
    QString expected;
};

class EnvironmentDirectiveTest : public ::testing::TestWithParam<EnvCase> {};

TEST_P(EnvironmentDirectiveTest, ReadsHostAndPort) {
    EXPECT_EQ(EnvironmentProxyReader::directiveForValue(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, EnvironmentDirectiveTest,
    ::testing::Values(EnvCase{"Empty", "", "DIRECT"},
                      EnvCase{"SchemeHostPort", "http://proxy.example:3128/", "PROXY proxy.example:3128"},
                      EnvCase{"CredentialsDropped", "http://user:secret@proxy.example:8080", "PROXY proxy.example:8080"},
                      EnvCase{"NoScheme", "proxy.example:8080", "PROXY proxy.example:8080"},
                      EnvCase{"NoPort", "http://proxy.example", "DIRECT"},
                      EnvCase{"Socks", "socks5://s.example:1080", "DIRECT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EnvironmentProxyReaderTest, LowerCaseVariableWinsAndEachSchemeHasItsOwn) {
    std::map<QString, QString> env{{"http_proxy", "a.example:80"},
                                   {"HTTP_PROXY", "ignored.example:81"},
                                   {"HTTPS_PROXY", "b.example:443"}};
    EnvironmentProxyReader reader([&](const QString& name) { return env.count(name) ? env.at(name) : QString(); });
    const auto directives = test::awaitTask(reader.read());
    EXPECT_EQ(directives.http, QStringLiteral("PROXY a.example:80"));
    EXPECT_EQ(directives.https, QStringLiteral("PROXY b.example:443"));
}

} // namespace
} // namespace qn
