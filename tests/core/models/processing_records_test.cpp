#include "core/models/processing_request.h"
#include "core/models/processing_response.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qn {
namespace {

std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.push_back(it.key());
    }
    return keys;
}

ProcessingRequest minimalRequest() {
    ProcessingRequest request;
    request.linkId = QStringLiteral("l1");
    request.transactionId = QStringLiteral("t1");
    request.title = QStringLiteral("Title");
    request.callType = QStringLiteral("website");
    request.appLanguage = QStringLiteral("en");
    return request;
}

TEST(ProcessingRequestTest, MinimalRequestHasOnlyRequiredKeys) {
    const Json json = minimalRequest().toJson();
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"link_id", "transaction_id", "user_id", "title",
                                                      "source_type", "call_type", "app_language"}));
    EXPECT_EQ(json["user_id"], "");
    EXPECT_EQ(json["source_type"], "website");
}

TEST(ProcessingRequestTest, FullRequestKeepsKeyOrderAndNeverWritesThePath) {
    ProcessingRequest request = minimalRequest();
    request.userId = QStringLiteral("u1");
    request.url = QStringLiteral("https://example.com");
    request.description = QStringLiteral("d");
    request.sourceType = QStringLiteral("image");
    request.rawInformation = QStringLiteral("raw");
    request.localMediaPath = QStringLiteral("/tmp/photo.jpg");
    request.contentHash = QStringLiteral("abc");
    request.forceReprocess = true;
    request.titleLocked = true;
    const Json json = request.toJson();
    EXPECT_EQ(keysOf(json),
              (std::vector<std::string>{"link_id", "transaction_id", "user_id", "url", "title", "description",
                                        "source_type", "call_type", "raw_information", "content_hash",
                                        "force_reprocess", "title_locked", "app_language"}));
    EXPECT_EQ(json["force_reprocess"], true);
    EXPECT_EQ(json["title_locked"], true);
    EXPECT_TRUE(request.hasFile());
    EXPECT_FALSE(request.toJsonString().contains("photo.jpg"));
}

TEST(ProcessingRequestTest, HasFileNeedsANonEmptyPath) {
    ProcessingRequest request = minimalRequest();
    EXPECT_FALSE(request.hasFile());
    request.localMediaPath = QString();
    EXPECT_FALSE(request.hasFile());
}

TEST(ProcessingRequestTest, JsonStringIsCompactUtf8) {
    ProcessingRequest request = minimalRequest();
    request.title = QStringLiteral("Grüße \"q\" \\ \n");
    const QByteArray text = request.toJsonString();
    EXPECT_TRUE(text.startsWith("{\"link_id\":\"l1\",\"transaction_id\":\"t1\","));
    EXPECT_TRUE(text.contains(QStringLiteral("\"title\":\"Grüße \\\"q\\\" \\\\ \\n\"").toUtf8()))
        << text.toStdString();
    EXPECT_EQ(request.toString(), QStringLiteral("ProcessingRequest(linkId: l1, callType: website)"));
}

TEST(ProcessingResponseTest, DecodesAllFieldsAndWritesThemBack) {
    const Json body = Json::parse(R"({
        "link_id": "l1", "transaction_id": "t1", "suggested_title": "T", "content_description": "D",
        "content_summary": "S", "content_format": "article", "content_access": "paywall",
        "suggested_category_name": "News", "suggested_tag_names": ["a", "b"],
        "extracted_urls": [{"url": "https://e.com", "description": "home", "type": "link"}, {}],
        "ai_model_used": "m", "state": "completed", "state_message": "ok", "resolved_url": "https://r.com",
        "content_language": "en", "category_id": "c1"})");
    const ProcessingResponse response = ProcessingResponse::fromJson(body);
    EXPECT_TRUE(response.isSuccess());
    ASSERT_TRUE(response.suggestedTagNames);
    EXPECT_EQ(*response.suggestedTagNames, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    ASSERT_TRUE(response.extractedUrls);
    ASSERT_EQ(response.extractedUrls->size(), 2);
    EXPECT_EQ(response.extractedUrls->at(0).id, QString());
    EXPECT_EQ(response.extractedUrls->at(0).url, QStringLiteral("https://e.com"));
    EXPECT_EQ(response.extractedUrls->at(0).description, QStringLiteral("home"));
    EXPECT_EQ(response.extractedUrls->at(0).type, QStringLiteral("link"));
    // An element without url or type gets the empty address and the type "url".
    EXPECT_EQ(response.extractedUrls->at(1).url, QString());
    EXPECT_EQ(response.extractedUrls->at(1).type, QStringLiteral("url"));
    EXPECT_EQ(response.extractedUrls->at(1).description, std::nullopt);

    Json expected = body;
    expected["extracted_urls"] = Json::parse(
        R"([{"url": "https://e.com", "type": "link", "description": "home"},
            {"url": "", "type": "url", "description": null}])");
    EXPECT_EQ(response.toJson().dump(), expected.dump());
    EXPECT_EQ(response.toString(), QStringLiteral("ProcessingResponse(linkId: l1, state: completed)"));
}

TEST(ProcessingResponseTest, MissingStateIsFailedAndNotASuccess) {
    const auto response = ProcessingResponse::fromJson(Json{{"link_id", "l"}, {"transaction_id", "t"}});
    EXPECT_EQ(response.state, QStringLiteral("failed"));
    EXPECT_FALSE(response.isSuccess());
    EXPECT_EQ(keysOf(response.toJson()), (std::vector<std::string>{"link_id", "transaction_id", "state"}));
}

TEST(ProcessingResponseTest, SuccessStatesAreCaseSensitive) {
    Json body{{"link_id", "l"}, {"transaction_id", "t"}, {"state", "partial"}};
    EXPECT_TRUE(ProcessingResponse::fromJson(body).isSuccess());
    body["state"] = "Completed";
    EXPECT_FALSE(ProcessingResponse::fromJson(body).isSuccess());
}

TEST(ProcessingResponseTest, NullFieldsCountAsAbsentAndEmptyListsAreKept) {
    const Json body{{"link_id", "l"},
                    {"transaction_id", "t"},
                    {"suggested_title", nullptr},
                    {"suggested_tag_names", nullptr},
                    {"extracted_urls", Json::array()}};
    const auto response = ProcessingResponse::fromJson(body);
    EXPECT_EQ(response.suggestedTitle, std::nullopt);
    EXPECT_EQ(response.suggestedTagNames, std::nullopt);
    ASSERT_TRUE(response.extractedUrls);
    EXPECT_TRUE(response.extractedUrls->isEmpty());
    const Json json = response.toJson();
    EXPECT_FALSE(json.contains("suggested_tag_names"));
    EXPECT_EQ(json["extracted_urls"], Json::array());
}

struct BadBodyCase {
    const char* name;
    const char* body;
};

class ProcessingResponseDecodeErrorTest : public ::testing::TestWithParam<BadBodyCase> {};

TEST_P(ProcessingResponseDecodeErrorTest, FailsWithTypeError) {
    EXPECT_THROW(ProcessingResponse::fromJson(Json::parse(GetParam().body)), Json::type_error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessingResponseDecodeErrorTest,
    ::testing::Values(
        BadBodyCase{"MissingLinkId", R"({"transaction_id": "t"})"},
        BadBodyCase{"NullTransactionId", R"({"link_id": "l", "transaction_id": null})"},
        BadBodyCase{"NumericLinkId", R"({"link_id": 1, "transaction_id": "t"})"},
        BadBodyCase{"NumberInTags",
                    R"({"link_id": "l", "transaction_id": "t", "suggested_tag_names": ["a", 1]})"},
        BadBodyCase{"TagsNotAList", R"({"link_id": "l", "transaction_id": "t", "suggested_tag_names": "a"})"},
        BadBodyCase{"UrlNotAnObject", R"({"link_id": "l", "transaction_id": "t", "extracted_urls": ["x"]})"},
        BadBodyCase{"UrlFieldWrongType",
                    R"({"link_id": "l", "transaction_id": "t", "extracted_urls": [{"url": 1}]})"},
        BadBodyCase{"StateNotAText", R"({"link_id": "l", "transaction_id": "t", "state": true})"},
        BadBodyCase{"NotAnObject", R"(["l"])"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
