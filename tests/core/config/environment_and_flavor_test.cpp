#include "core/config/app_flavor.h"
#include "core/config/environment_store.h"

#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>

namespace qn {
namespace {

BuildSettings testBuild() {
    BuildSettings build;
    build.appEnv = QStringLiteral("develop");
    build.appName = QStringLiteral("Quorvelin Dev");
    build.apiBaseUrl = QStringLiteral("https://integration.example");
    build.productionApiUrl = QStringLiteral("https://prod.example");
    build.supabaseUrl = QStringLiteral("https://hosted.example");
    build.appIdentifier = QStringLiteral("app.quorvelin");
    return build;
}

AppFlavor flavorOf(const QString& envText) {
    return AppFlavor(EnvironmentStore::fromText(envText), testBuild());
}

// ---- the environment file -------------------------------------------------------------------------

TEST(EnvironmentStoreTest, ReadsKeysValuesCommentsQuotesAndExports) {
    const EnvironmentStore store = EnvironmentStore::fromText(QStringLiteral(
        "# a comment\r\n"
        "APP_ENV=production\r\n"
        "\n"
        "  APP_NAME = \"My Links\" \n"
        "export QN_API_KEY='k=1'\n"
        "EMPTY=\n"
        "no equals sign\n"
        "=no key\n"
        "APP_ENV=develop\n"));
    EXPECT_TRUE(store.isLoaded());
    EXPECT_EQ(store.value("APP_ENV"), QStringLiteral("develop")); // a later line wins
    EXPECT_EQ(store.value("APP_NAME"), QStringLiteral("My Links"));
    EXPECT_EQ(store.value("QN_API_KEY"), QStringLiteral("k=1")); // "=" inside the value stays
    EXPECT_EQ(store.value("EMPTY"), QString());
    EXPECT_EQ(store.value("MISSING"), std::nullopt);
    EXPECT_EQ(store.keys().size(), 4);
    EXPECT_EQ(store.source("QN_API_KEY"), EnvironmentSource::file);
    EXPECT_EQ(store.source("MISSING"), std::nullopt);
}

TEST(EnvironmentStoreTest, AnUnloadedStoreAnswersNothing) {
    EXPECT_EQ(EnvironmentStore().value("APP_ENV"), std::nullopt);
    EXPECT_FALSE(EnvironmentStore().isLoaded());
}

class EnvironmentFileTest : public test::TempDirTest {};

TEST_F(EnvironmentFileTest, LoadsAFileAndRefusesMissingOrEmptyOnes) {
    const QString path = tempFile(".env.develop");
    EXPECT_THROW(loadEnvironmentFile(path), EnvironmentFileError);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# nothing but a comment\n");
    file.close();
    EXPECT_THROW(loadEnvironmentFile(path), EnvironmentFileError);

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("APP_ENV=develop\nQN_API_KEY=secret-value\n");
    file.close();
    const EnvironmentStore store = loadEnvironmentFile(path);
    EXPECT_EQ(store.value("QN_API_KEY"), QStringLiteral("secret-value"));
}

TEST_F(EnvironmentFileTest, AnUnreadableFileFailsWithoutNamingItsValues) {
    // A folder where the file should be cannot be read as one.
    ASSERT_TRUE(tempDir().mkdir(".env.develop"));
    try {
        loadEnvironmentFile(tempFile(".env.develop"));
        FAIL() << "expected a failure";
    } catch (const EnvironmentFileError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(".env.develop"));
    }
}

// ---- the fallback: the process environment over the build table -------------------------------------

TEST(EnvironmentFallbackTest, TakesTheProcessValueOverTheBuildValueKeyByKey) {
    const std::map<QString, QString> process{{"QN_API_KEY", "from-env"}, {"APP_NAME", ""}, {"PATH", "/bin"}};
    std::vector<QString> asked;
    auto lookup = [&](const QString& key) -> std::optional<QString> {
        asked.push_back(key);
        auto it = process.find(key);
        return it == process.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    const std::vector<std::pair<QString, QString>> table{
        {"APP_ENV", "develop"}, {"APP_NAME", "Quorvelin Dev"}, {"API_BASE_URL", "https://integration.example"},
        {"QN_API_KEY", ""}};
    const EnvironmentStore store = bootstrapExtensionEnvFromDefines(lookup, table);
    EXPECT_EQ(store.value("APP_ENV"), QStringLiteral("develop"));
    EXPECT_EQ(store.value("API_BASE_URL"), QStringLiteral("https://integration.example"));
    EXPECT_EQ(store.value("QN_API_KEY"), QStringLiteral("from-env"));
    // Each key says where its value came from (the start-up log names the hosted key's source).
    EXPECT_EQ(store.source("QN_API_KEY"), EnvironmentSource::processEnvironment);
    EXPECT_EQ(store.source("APP_ENV"), EnvironmentSource::build);
    // An empty process value overrides the build value and, being empty, is left out.
    EXPECT_EQ(store.value("APP_NAME"), std::nullopt);
    // Only the table's keys are read from the process environment.
    EXPECT_EQ(asked, (std::vector<QString>{"APP_ENV", "APP_NAME", "API_BASE_URL", "QN_API_KEY"}));
    EXPECT_EQ(store.value("PATH"), std::nullopt);
}

TEST(EnvironmentFallbackTest, NothingAnywhereIsAStateError) {
    auto none = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    const std::vector<std::pair<QString, QString>> table{{"APP_ENV", ""}, {"QN_API_KEY", ""}};
    EXPECT_THROW(bootstrapExtensionEnvFromDefines(none, table), EnvironmentStateError);
}

TEST(EnvironmentFallbackTest, TheBuildTableHoldsNoKeyOrSecret) {
    const auto table = buildTimeEnvironmentTable();
    ASSERT_EQ(table.size(), 14u);
    EXPECT_EQ(table.front().first, QStringLiteral("APP_ENV"));
    std::map<QString, QString> values(table.begin(), table.end());
    EXPECT_TRUE(values.at("QN_API_KEY").isEmpty());
    EXPECT_TRUE(values.at("SUPABASE_ANON_KEY").isEmpty());
    EXPECT_TRUE(values.at("SENTRY_DSN").isEmpty());
    EXPECT_EQ(values.at("APP_NAME"), BuildSettings::compiled().appName);
    // Built from the table alone, the store carries no key.
    auto none = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    const EnvironmentStore store = bootstrapExtensionEnvFromDefines(none);
    EXPECT_EQ(store.value("QN_API_KEY"), std::nullopt);
    EXPECT_EQ(store.value("SUPABASE_ANON_KEY"), std::nullopt);
    EXPECT_EQ(store.value("SENTRY_DSN"), std::nullopt);
}

// ---- the flavour ----------------------------------------------------------------------------------------

struct FlavorCase {
    const char* name;
    const char* env;
    const char* environment;
    bool production;
    const char* label;
    bool diagnosticLog;
    const char* callback;
};

class AppFlavorCases : public ::testing::TestWithParam<FlavorCase> {};

TEST_P(AppFlavorCases, DerivesEnvironmentLabelCallbackAndDiagnosticLog) {
    const FlavorCase& c = GetParam();
    const AppFlavor flavor = flavorOf(QString::fromUtf8(c.env));
    EXPECT_EQ(flavor.environment(), QString::fromUtf8(c.environment));
    EXPECT_EQ(flavor.isProduction(), c.production);
    EXPECT_EQ(flavor.isDevelopment(), !c.production);
    EXPECT_EQ(flavor.environmentLabel(), QString::fromUtf8(c.label));
    EXPECT_EQ(flavor.diagnosticLogEnabled(), c.diagnosticLog);
    EXPECT_EQ(flavor.authCallbackUrl(), QString::fromUtf8(c.callback));
}

INSTANTIATE_TEST_SUITE_P(
    Flavors, AppFlavorCases,
    ::testing::Values(
        FlavorCase{"NoAppEnv", "APP_NAME=x", "develop", false, "DEV", true, "app.quorvelin.develop://login-callback"},
        FlavorCase{"EmptyAppEnv", "APP_ENV=", "", false, "DEV", false, "app.quorvelin.develop://login-callback"},
        FlavorCase{"Production", "APP_ENV=production", "production", true, "PROD", false,
                   "app.quorvelin://login-callback"},
        FlavorCase{"Staging", "APP_ENV=staging", "staging", false, "DEV", false,
                   "app.quorvelin.develop://login-callback"},
        FlavorCase{"Develop", "APP_ENV=develop", "develop", false, "DEV", true,
                   "app.quorvelin.develop://login-callback"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppFlavorTest, BeforeLoadingEverythingAnswersItsFallback) {
    const AppFlavor flavor(EnvironmentStore{}, testBuild());
    EXPECT_EQ(flavor.environment(), QStringLiteral("develop"));
    EXPECT_EQ(flavor.appName(), QStringLiteral("Quorvelin"));
    // Unloaded, the diagnostic log stays off even though the environment reads "develop".
    EXPECT_FALSE(flavor.diagnosticLogEnabled());
    EXPECT_EQ(flavor.sentryDsn(), QString());
    EXPECT_EQ(flavor.processingApiKey(), std::nullopt);
}

TEST(AppFlavorTest, AppNameFromTheFileOrTheBuildTable) {
    EXPECT_EQ(flavorOf("APP_ENV=develop").appName(), QStringLiteral("Quorvelin"));
    auto none = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    const AppFlavor fromTable(bootstrapExtensionEnvFromDefines(none, {{"APP_NAME", "Quorvelin Dev"}}), testBuild());
    EXPECT_EQ(fromTable.appName(), QStringLiteral("Quorvelin Dev"));
}

TEST(AppFlavorTest, KeysComeFromTheEnvironmentAndAddressesFromTheBuild) {
    const AppFlavor flavor = flavorOf(
        "SUPABASE_ANON_KEY=anon\nSENTRY_DSN= https://k@errors.example/7 \nSUPABASE_URL=https://elsewhere.example");
    EXPECT_EQ(flavor.supabaseAnonKey(), QStringLiteral("anon"));
    EXPECT_EQ(flavor.sentryDsn(), QStringLiteral("https://k@errors.example/7"));
    EXPECT_EQ(flavor.supabaseUrl(), QStringLiteral("https://hosted.example"));
    EXPECT_EQ(flavor.apiBaseUrl(), QStringLiteral("https://integration.example"));
}

struct ProcessingCase {
    const char* name;
    const char* env;
    const char* baseUrl;
};

class ProcessingBaseUrlCases : public ::testing::TestWithParam<ProcessingCase> {};

TEST_P(ProcessingBaseUrlCases, NormalisesToApiV1) {
    EXPECT_EQ(flavorOf(QString::fromUtf8(GetParam().env)).processingBaseUrl(), QString::fromUtf8(GetParam().baseUrl));
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ProcessingBaseUrlCases,
    ::testing::Values(ProcessingCase{"Missing", "APP_ENV=develop", "https://prod.example/api/v1"},
                      ProcessingCase{"Empty", "API_BASE_URL=", "https://prod.example/api/v1"},
                      ProcessingCase{"Blank", "API_BASE_URL=\"  \"", "https://prod.example/api/v1"},
                      ProcessingCase{"Bare", "API_BASE_URL=https://p.example", "https://p.example/api/v1"},
                      ProcessingCase{"TrailingSlash", "API_BASE_URL=https://p.example/", "https://p.example/api/v1"},
                      ProcessingCase{"AlreadyApiV1", "API_BASE_URL=https://p.example/api/v1/",
                                     "https://p.example/api/v1"},
                      ProcessingCase{"OnlyOneSlashDropped", "API_BASE_URL=https://p.example//",
                                     "https://p.example//api/v1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppFlavorTest, AnEmptyProcessingKeyMeansNoKey) {
    EXPECT_EQ(flavorOf("QN_API_KEY=").processingApiKey(), std::nullopt);
    EXPECT_EQ(flavorOf("QN_API_KEY=abc").processingApiKey(), QStringLiteral("abc"));
}

} // namespace
} // namespace qn
