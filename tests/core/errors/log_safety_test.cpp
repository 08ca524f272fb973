#include "core/errors/log_safety.h"
#include "core/errors/quorvelin_api_exception.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

struct MaskCase {
    const char* name;
    QString text;
    QString logged;
};

class MaskedServerTextTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskedServerTextTest, MasksTokenLikeRunsAndCuts) {
    EXPECT_EQ(maskedServerText(GetParam().text), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MaskedServerTextTest,
    ::testing::Values(
        MaskCase{"PlainMessageStays", QStringLiteral("Workspace not found"), QStringLiteral("Workspace not found")},
        MaskCase{"BearerHeader", QStringLiteral("sent Authorization: Bearer abc.def"),
                 QStringLiteral("sent Authorization: Bearer ***")},
        MaskCase{"SignedToken", QStringLiteral("token eyJhbGciOiJI.eyJzdWIiOiIx.c2lnbmF0dXJl expired"),
                 QStringLiteral("token *** expired")},
        MaskCase{"LongRandomRun", QStringLiteral("refresh rt_9f8e7d6c5b4a39281706f5e4 used"),
                 QStringLiteral("refresh *** used")},
        // A credential's name says what follows it: the value goes, however short.
        MaskCase{"ShortValueAfterCredentialName", QStringLiteral("invalid grant: refresh_token=SECRET-R"),
                 QStringLiteral("invalid grant: refresh_token=***")},
        // The value runs to the next blank, quote or "&": a password may hold any other sign.
        MaskCase{"NamesInAnyCaseAfterColon", QStringLiteral("Password: hunter2, APIKEY : k1; Secret:s"),
                 QStringLiteral("Password: *** APIKEY : *** Secret:***")},
        MaskCase{"QuotedJsonValues", QStringLiteral(R"({"access_token":"at-1","api_key": 'k2'})"),
                 QStringLiteral(R"({"access_token":"***","api_key": '***'})")},
        MaskCase{"QueryValueEndsAtAmpersand", QStringLiteral("bad code=4/0Ab&state=xyz token=t"),
                 QStringLiteral("bad code=***&state=xyz token=***")},
        MaskCase{"NameInsideALongerWordStays", QStringLiteral("barcode=12 tokens: 3"),
                 QStringLiteral("barcode=12 tokens: 3")},
        MaskCase{"LineBreaksFolded", QStringLiteral("a\nb\rc"), QStringLiteral("a b c")},
        MaskCase{"LongTextCut", QString(100, 'w').replace(QLatin1Char('w'), QStringLiteral("ab ")),
                 QString(100, 'w').replace(QLatin1Char('w'), QStringLiteral("ab ")).left(160) + QChar(0x2026)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApiErrorLogSummaryTest, CarriesStatusCodeAndMessageButNoDetails) {
    const QuorvelinApiException error(QStringLiteral("Upload refused"), 500, QStringLiteral("storage_full"),
                                      QStringLiteral("token=rt_9f8e7d6c5b4a39281706f5e4d3c2b1a0"));
    EXPECT_EQ(apiErrorLogSummary(error), QStringLiteral("HTTP 500 [storage_full]: Upload refused"));
    EXPECT_EQ(apiErrorLogSummary(QuorvelinApiException(QStringLiteral("Network error"))),
              QStringLiteral("no answer: Network error"));
}

} // namespace
} // namespace qn
