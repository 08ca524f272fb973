#include "backend/sentry/sentry_envelope.h"
#include "backend/sentry/sentry_event.h"

#include "core/utils/json.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

struct NoiseCase {
    const char* name;
    const char* text;
    bool noise;
};

class ConnectivityNoiseCases : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(ConnectivityNoiseCases, RecognisesOfflineAndTeardownNoise) {
    EXPECT_EQ(isSentryConnectivityNoise(QString::fromUtf8(GetParam().text)), GetParam().noise);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConnectivityNoiseCases,
    ::testing::Values(
        NoiseCase{"FailedHostLookupAnyCase", "Upload failed: FAILED HOST LOOKUP: 'api.example'", true},
        NoiseCase{"Nodename", "getaddrinfo: nodename nor servname provided", true},
        NoiseCase{"ConnectionErrored", "Connection errored while reading", true},
        NoiseCase{"QtHostNotFound", "TransportError [unknown]: Host api.example not found", true},
        NoiseCase{"TransportConnectionError", "TransportError [connectionError]: Connection refused", true},
        NoiseCase{"TransportReceiveTimeout", "TransportError [receiveTimeout]", true},
        NoiseCase{"ConnectionTimeoutWording", "The connection timeout was reached", true},
        NoiseCase{"ClientConnectionFailed", "NetworkException: Connection failed", true},
        NoiseCase{"ClientTimedOut", "NetworkException: Request timed out", true},
        NoiseCase{"CalledOffAtShutdown", "The operation was cancelled", true},
        NoiseCase{"SyncFailureWithNetworkException", "Pull failed NetworkException: Server error links_sync_failed",
                  true},
        NoiseCase{"SyncFailureWithoutNetworkException", "links_sync_failed DatabaseException: Failed to save link",
                  false},
        NoiseCase{"FetchAllTags", "Fetch all tags failed", true},
        NoiseCase{"DatabaseError", "DatabaseException: Failed to save link", false},
        NoiseCase{"ServerError", "NetworkException: Server error", false}),
    [](const auto& info) { return std::string(info.param.name); });

SentryEvent eventWith(SentryLevel level, std::optional<QString> message, std::vector<SentryException> exceptions = {}) {
    SentryEvent event;
    event.level = level;
    event.message = std::move(message);
    event.exceptions = std::move(exceptions);
    return event;
}

TEST(SentryFilterTest, DropsLowLevelsNoiseUnknownNetworkErrorsAndTimeouts) {
    EXPECT_FALSE(filterSentryEvent(eventWith(SentryLevel::info, "[app] fine")));
    EXPECT_FALSE(filterSentryEvent(eventWith(SentryLevel::debug, "[app] fine")));
    EXPECT_TRUE(filterSentryEvent(eventWith(SentryLevel::warning, "[app] fine")));
    EXPECT_TRUE(filterSentryEvent(eventWith(SentryLevel::fatal, "[app] fine")));
    EXPECT_FALSE(filterSentryEvent(
        eventWith(SentryLevel::error, "[sync] x", {{"NetworkException", "Unknown network error"}})));
    EXPECT_FALSE(filterSentryEvent(
        eventWith(SentryLevel::error, "[sync] x", {{"TransportError", "[sendTimeout]: slow"}})));
    // Noise in any part of the event drops it.
    EXPECT_FALSE(filterSentryEvent(eventWith(SentryLevel::error, "[x] y", {{"Error", "Failed host lookup"}})));
    EXPECT_FALSE(filterSentryEvent(eventWith(SentryLevel::error, "[links_sync_failed] Pull",
                                             {{"NetworkException", "Server error"}})));
    EXPECT_TRUE(filterSentryEvent(eventWith(SentryLevel::error, "[sync] x", {{"HttpException", "Server error"}})));
}

TEST(SentryFilterTest, KeepsBreadcrumbsFromWarningUp) {
    auto crumb = [](SentryLevel level) { return SentryBreadcrumb{QDateTime(), level, "nav", "to /"}; };
    EXPECT_FALSE(filterSentryBreadcrumb(crumb(SentryLevel::debug)));
    EXPECT_FALSE(filterSentryBreadcrumb(crumb(SentryLevel::info)));
    EXPECT_TRUE(filterSentryBreadcrumb(crumb(SentryLevel::warning)));
    EXPECT_TRUE(filterSentryBreadcrumb(crumb(SentryLevel::error)));
}

TEST(SentryFilterTest, SplitsTheErrorTextIntoTypeAndValue) {
    auto split = [](const char* text) {
        const SentryException e = sentryExceptionFromText(QString::fromUtf8(text));
        return std::make_pair(e.type, e.value);
    };
    EXPECT_EQ(split("NetworkException: Unknown network error"),
              std::make_pair(QString("NetworkException"), QString("Unknown network error")));
    EXPECT_EQ(split("TransportError [receiveTimeout]: slow"),
              std::make_pair(QString("TransportError"), QString("[receiveTimeout]: slow")));
    EXPECT_EQ(split("database is locked"), std::make_pair(QString("Error"), QString("database is locked")));
    EXPECT_EQ(split("Failed: twice: over"), std::make_pair(QString("Failed"), QString("twice: over")));
}

TEST(SentryDsnTest, ParsesKeyProjectAndEnvelopeAddress) {
    const SentryDsn dsn = SentryDsn::parse(QStringLiteral("https://pubkey@errors.example:8443/prefix/42"));
    EXPECT_EQ(dsn.publicKey, QStringLiteral("pubkey"));
    EXPECT_EQ(dsn.projectId, QStringLiteral("42"));
    EXPECT_EQ(dsn.envelopeUrl.toString(), QStringLiteral("https://errors.example:8443/prefix/api/42/envelope/"));
    const SentryDsn legacy = SentryDsn::parse(QStringLiteral("http://pub:secret@127.0.0.1:9000/7"));
    EXPECT_EQ(legacy.envelopeUrl.toString(), QStringLiteral("http://127.0.0.1:9000/api/7/envelope/"));
    EXPECT_FALSE(legacy.authHeader("c/1").contains("secret"));
    EXPECT_EQ(legacy.authHeader("c/1"), QByteArray("Sentry sentry_version=7, sentry_client=c/1, sentry_key=pub"));
}

TEST(SentryDsnTest, RefusesUnusableAddressesWithoutNamingThem) {
    for (const char* bad : {"", "not a url", "https://errors.example/42", "ftp://k@errors.example/42",
                            "https://k@errors.example/", "https://k@/42"}) {
        try {
            SentryDsn::parse(QString::fromUtf8(bad));
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::invalid_argument& error) {
            EXPECT_FALSE(QString::fromUtf8(error.what()).contains("errors.example")) << bad;
        }
    }
}

TEST(SentryEnvelopeTest, HoldsHeaderItemAndPayloadWithItsLength) {
    SentryEvent event = eventWith(SentryLevel::error, QStringLiteral("[sync] \u00e9t\u00e9 failed"),
                                  {{"NetworkException", "Server error"}});
    event.eventId = QStringLiteral("0123456789abcdef0123456789abcdef");
    event.timestamp = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    event.tags[QStringLiteral("qn.feature")] = QStringLiteral("sync");
    event.stackTrace = QStringLiteral("#0 a\n#1 b");
    event.breadcrumbs.push_back(SentryBreadcrumb{event.timestamp, SentryLevel::warning, "nav", "to /"});
    const SentryEventContext context{"develop", "quorvelin@1.2.3", "sdk", "1.0"};
    const QByteArray envelope = sentryEnvelope(event, context, event.timestamp.addSecs(1));
    const QList<QByteArray> lines = envelope.split('\n');
    ASSERT_EQ(lines.size(), 4); // header, item, payload, and the final line end
    EXPECT_TRUE(lines[3].isEmpty());
    const Json header = Json::parse(lines[0].toStdString());
    EXPECT_EQ(header["event_id"], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(header["sent_at"], "2026-01-02T03:04:06.006Z");
    const Json item = Json::parse(lines[1].toStdString());
    EXPECT_EQ(item["type"], "event");
    EXPECT_EQ(item["length"], lines[2].size());
    const Json payload = Json::parse(lines[2].toStdString());
    EXPECT_EQ(payload["timestamp"], "2026-01-02T03:04:05.006Z");
    EXPECT_EQ(payload["level"], "error");
    EXPECT_EQ(payload["environment"], "develop");
    EXPECT_EQ(payload["release"], "quorvelin@1.2.3");
    EXPECT_EQ(payload["message"]["formatted"], "[sync] \u00e9t\u00e9 failed");
    EXPECT_EQ(payload["exception"]["values"][0]["type"], "NetworkException");
    EXPECT_EQ(payload["exception"]["values"][0]["value"], "Server error");
    EXPECT_EQ(payload["tags"]["qn.feature"], "sync");
    EXPECT_EQ(payload["extra"]["stack_trace"], "#0 a\n#1 b");
    EXPECT_EQ(payload["breadcrumbs"]["values"][0]["level"], "warning");
}

} // namespace
} // namespace qn
