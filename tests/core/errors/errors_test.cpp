#include "core/errors/app_exception.h"
#include "core/utils/json.h"
#include "core/errors/quorvelin_api_exception.h"
#include "core/utils/app_logger.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qn {
namespace {

TransportError errorWithBody(std::optional<Json> body, std::optional<QString> message = QStringLiteral("boom"),
                             int status = 400) {
    TransportRequest request;
    request.method = "GET";
    request.path = QStringLiteral("/links");
    std::optional<TransportResponse> response;
    if (body) {
        TransportResponse r;
        r.statusCode = status;
        r.body = *body;
        response = r;
    }
    return TransportError(body ? TransportErrorKind::BadResponse : TransportErrorKind::ReceiveTimeout, request,
                          response, message);
}

struct ApiErrorCase {
    const char* name;
    std::optional<Json> body;
    std::optional<QString> transportMessage;
    std::optional<int> status;
    QString message;
    std::optional<QString> code;
    std::optional<QString> details;
    int blockedCount; // -1: absent
    std::optional<QString> existingLinkId;
};

class ApiErrorParsing : public ::testing::TestWithParam<ApiErrorCase> {};

TEST_P(ApiErrorParsing, ReadsTheBodyForm) {
    const ApiErrorCase& c = GetParam();
    const auto e =
        QuorvelinApiException::fromTransportError(errorWithBody(c.body, c.transportMessage, c.status.value_or(400)));
    EXPECT_EQ(e.statusCode(), c.status);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.details(), c.details);
    if (c.blockedCount < 0) {
        EXPECT_FALSE(e.blocked().has_value());
    } else {
        ASSERT_TRUE(e.blocked().has_value());
        EXPECT_EQ(static_cast<int>(e.blocked()->size()), c.blockedCount);
    }
    EXPECT_EQ(e.existingLinkId(), c.existingLinkId);
}

INSTANTIATE_TEST_SUITE_P(
    BodyForms, ApiErrorParsing,
    ::testing::Values(
        ApiErrorCase{"TimeoutWithoutAnswer", std::nullopt, QStringLiteral("timed out"), std::nullopt,
                     QStringLiteral("timed out"), {}, {}, -1, {}},
        ApiErrorCase{"NoMessage", std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Network error"), {}, {},
                     -1, {}},
        ApiErrorCase{"ErrorObjectWithBlocked",
                     Json::parse(R"({"error":{"code":"url_blocked","message":"Blocked","blocked":[{"url":"x"},3]}})"),
                     QStringLiteral("boom"), 400, QStringLiteral("Blocked"), QStringLiteral("url_blocked"), {}, 1, {}},
        ApiErrorCase{"DetailErrorText",
                     Json::parse(R"({"detail":{"error":"merge_disabled","message":"Merging is off"}})"),
                     QStringLiteral("boom"), 400, QStringLiteral("Merging is off"), QStringLiteral("merge_disabled"),
                     {}, -1, {}},
        ApiErrorCase{"DetailErrorObject",
                     Json::parse(R"({"detail":{"error":{"code":"c1","message":"inner","details":"d"}}})"),
                     QStringLiteral("boom"), 400, QStringLiteral("inner"), QStringLiteral("c1"), QStringLiteral("d"),
                     -1, {}},
        ApiErrorCase{"DetailText", Json::parse(R"({"detail":"Not allowed"})"), QStringLiteral("boom"), 400,
                     QStringLiteral("Not allowed"), {}, {}, -1, {}},
        ApiErrorCase{"EmptyDetailText", Json::parse(R"({"detail":""})"), QStringLiteral("boom"), 400,
                     QStringLiteral("boom"), {}, {}, -1, {}},
        ApiErrorCase{"DetailList", Json::parse(R"({"detail":[{"msg":""},{"msg":"field required"}]})"),
                     QStringLiteral("boom"), 400, QStringLiteral("field required"), {}, {}, -1, {}},
        ApiErrorCase{"DetailsObjectAsJsonText", Json::parse(R"({"error":{"code":"c","details":{"a":1}}})"),
                     QStringLiteral("boom"), 400, QStringLiteral("boom"), QStringLiteral("c"),
                     QStringLiteral("{\"a\":1}"), -1, {}},
        ApiErrorCase{"EmptyExistingLinkId", Json::parse(R"({"error":{"code":"c","existing_link_id":""}})"),
                     QStringLiteral("boom"), 400, QStringLiteral("boom"), QStringLiteral("c"), {}, -1, {}},
        ApiErrorCase{"NumericExistingLinkId", Json::parse(R"({"error":{"code":"c","existing_link_id":5}})"),
                     QStringLiteral("boom"), 400, QStringLiteral("boom"), QStringLiteral("c"), {}, -1, {}},
        ApiErrorCase{"ExistingLinkId",
                     Json::parse(R"({"error":{"code":"link_already_in_workspace","existing_link_id":"L1"}})"),
                     QStringLiteral("boom"), 400, QStringLiteral("boom"), QStringLiteral("link_already_in_workspace"),
                     {}, -1, QStringLiteral("L1")},
        ApiErrorCase{"ErrorTextFallsBackToDetail", Json::parse(R"({"error":"oops","detail":"plain"})"),
                     QStringLiteral("boom"), 400, QStringLiteral("plain"), {}, {}, -1, {}},
        ApiErrorCase{"WrongTypedMessageStopsReading",
                     Json::parse(R"({"error":{"code":"c","message":5,"details":"d","blocked":[{}],
                                 "existing_link_id":"x"}})"),
                     QStringLiteral("boom"), 400, QStringLiteral("boom"), QStringLiteral("c"), {}, -1, {}},
        ApiErrorCase{"ListBody", Json::parse(R"([1,2])"), QStringLiteral("boom"), 400, QStringLiteral("boom"), {}, {},
                     -1, {}},
        ApiErrorCase{"TextBody", Json("Bad Gateway"), QStringLiteral("boom"), 502, QStringLiteral("boom"), {}, {}, -1,
                     {}},
        ApiErrorCase{"WrongTypedCodeStopsReading",
                     Json::parse(R"({"error":{"code":5,"message":"m","details":"d","blocked":[{}]}})"),
                     QStringLiteral("boom"), 400, QStringLiteral("boom"), {}, {}, -1, {}},
        ApiErrorCase{"NullCodeAndMessageAreAllowed",
                     Json::parse(R"({"error":{"code":null,"message":null,"details":"d"}})"), QStringLiteral("boom"),
                     400, QStringLiteral("boom"), {}, QStringLiteral("d"), -1, {}},
        ApiErrorCase{"DetailsTextUnchanged", Json::parse(R"({"error":{"details":"  as sent {x}"}})"),
                     QStringLiteral("boom"), 400, QStringLiteral("boom"), {}, QStringLiteral("  as sent {x}"), -1, {}},
        ApiErrorCase{"DetailsListAsJsonText", Json::parse(R"({"error":{"details":[1,"a"]}})"),
                     QStringLiteral("boom"), 400, QStringLiteral("boom"), {}, QStringLiteral("[1,\"a\"]"), -1, {}},
        ApiErrorCase{"BlockedNotAListIsAbsent", Json::parse(R"({"error":{"code":"url_blocked","blocked":{"u":1}}})"),
                     QStringLiteral("boom"), 400, QStringLiteral("boom"), QStringLiteral("url_blocked"), {}, -1, {}},
        ApiErrorCase{"EmptyBlockedListKept", Json::parse(R"({"error":{"code":"url_blocked","blocked":[]}})"),
                     QStringLiteral("boom"), 400, QStringLiteral("boom"), QStringLiteral("url_blocked"), {}, 0, {}},
        // With a structured error the plain "detail" forms are not consulted, even for the message.
        ApiErrorCase{"StructuredErrorWinsOverDetail",
                     Json::parse(R"({"error":{"code":"c","message":""},"detail":"plain"})"), QStringLiteral("boom"),
                     400, QStringLiteral("boom"), QStringLiteral("c"), {}, -1, {}},
        ApiErrorCase{"DetailErrorTextWithoutMessage", Json::parse(R"({"detail":{"error":"merge_already_in_flight"}})"),
                     QStringLiteral("boom"), 409, QStringLiteral("boom"), QStringLiteral("merge_already_in_flight"), {},
                     -1, {}},
        ApiErrorCase{"DetailObjectWithoutError", Json::parse(R"({"detail":{"message":"hidden"}})"),
                     QStringLiteral("boom"), 400, QStringLiteral("boom"), {}, {}, -1, {}},
        ApiErrorCase{"DetailListSkipsNonObjectsAndNullMsg",
                     Json::parse(R"({"detail":["x",{"msg":null},{"loc":["a"]},{"msg":"second"},{"msg":"third"}]})"),
                     QStringLiteral("boom"), 422, QStringLiteral("second"), {}, {}, -1, {}},
        ApiErrorCase{"DetailListNumericMsgByTextForm", Json::parse(R"({"detail":[{"msg":42}]})"),
                     QStringLiteral("boom"), 422, QStringLiteral("42"), {}, {}, -1, {}},
        ApiErrorCase{"DetailListWithoutMessageKeepsTransport", Json::parse(R"({"detail":[{"msg":""}]})"),
                     std::nullopt, 422, QStringLiteral("Network error"), {}, {}, -1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApiExceptionText, FormatsStatusCodeAndDetails) {
    EXPECT_EQ(QuorvelinApiException(QStringLiteral("M"), 403, QStringLiteral("workspace_access_revoked")).toString(),
              QStringLiteral("QuorvelinApiException(403): M [workspace_access_revoked]"));
    EXPECT_EQ(QuorvelinApiException(QStringLiteral("M")).toString(), QStringLiteral("QuorvelinApiException(null): M"));
    EXPECT_EQ(QuorvelinApiException(QStringLiteral("M"), 500, std::nullopt, QStringLiteral("d")).toString(),
              QStringLiteral("QuorvelinApiException(500): M (d)"));
}

TEST(AppExceptionText, NamesTheConcreteClass) {
    EXPECT_EQ(NetworkException(QStringLiteral("Failed to get current authenticated user")).toString(),
              QStringLiteral("NetworkException: Failed to get current authenticated user"));
    EXPECT_EQ(HttpException(QStringLiteral("Server error")).toString(), QStringLiteral("HttpException: Server error"));
    const DatabaseException db(QStringLiteral("Failed to save link"));
    EXPECT_STREQ(db.what(), "DatabaseException: Failed to save link");
    EXPECT_EQ(describeError(std::make_exception_ptr(StorageException(QStringLiteral("x")))),
              QStringLiteral("StorageException: x"));
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppLogger::setOutputSink([this](const QString& line) { lines.append(line); });
        AppLogger::setDiagnosticSink([this](const LogRecord& r) { records.push_back(r); });
        AppLogger::setCrashSink([this](const CrashReport& r) { crashes.push_back(r); });
    }
    void TearDown() override {
        AppLogger::setOutputSink({});
        AppLogger::setDiagnosticSink({});
        AppLogger::setCrashSink({});
    }
    QStringList lines;
    std::vector<LogRecord> records;
    std::vector<CrashReport> crashes;
};

TEST_F(LoggerTest, InformationLineNeverReachesCrashReporting) {
    AppLogger::log(QStringLiteral("started"), QStringLiteral("Main"));
    EXPECT_EQ(lines, QStringList{QStringLiteral("[Main] started")});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].isError);
    EXPECT_TRUE(crashes.empty());
}

TEST_F(LoggerTest, ErrorLineWithAndWithoutError) {
    AppLogger::error(QStringLiteral("failed"), QStringLiteral("SyncEngine"));
    AppLogger::error(QStringLiteral("failed"), QStringLiteral("SyncEngine"),
                     AppLogger::ErrorArgs{QStringLiteral("E"), QStringLiteral("#0 frame"), QStringLiteral("sync")});
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("[SyncEngine] ERROR: failed"));
    EXPECT_EQ(lines[1], QStringLiteral("[SyncEngine] ERROR: failed \u2014 E"));
    EXPECT_EQ(lines[2], QStringLiteral("#0 frame"));
    ASSERT_EQ(crashes.size(), 2u);
    EXPECT_EQ(crashes[0].feature, QStringLiteral("SyncEngine"));
    EXPECT_EQ(crashes[1].feature, QStringLiteral("sync"));
    EXPECT_TRUE(records[1].isError);
}

TEST_F(LoggerTest, FailingSinksNeverEscapeTheLogger) {
    // Logging runs inside catch blocks; a broken diagnostic log or crash reporter must not throw
    // through it, and one failing sink must not keep the line from the others.
    AppLogger::setDiagnosticSink([](const LogRecord&) { throw std::runtime_error("diag down"); });
    AppLogger::setOutputSink([this](const QString& line) {
        lines.append(line);
        throw std::runtime_error("stdout closed");
    });
    EXPECT_NO_THROW(AppLogger::log(QStringLiteral("started"), QStringLiteral("Main")));
    EXPECT_NO_THROW(AppLogger::error(QStringLiteral("failed"), QStringLiteral("Main"),
                                     AppLogger::ErrorArgs{QStringLiteral("E"), QStringLiteral("#0"), {}}));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("[Main] started"), QStringLiteral("[Main] ERROR: failed \u2014 E"),
                                  QStringLiteral("#0")}));
    ASSERT_EQ(crashes.size(), 1u);
    EXPECT_EQ(crashes[0].feature, QStringLiteral("Main"));

    AppLogger::setCrashSink([](const CrashReport&) { throw 7; });
    EXPECT_NO_THROW(AppLogger::error(QStringLiteral("again"), QStringLiteral("Main")));
}

} // namespace
} // namespace qn
