// The account screens' rules that pick a text or a flag, by tables.

#include "state/account/account_rules.h"

#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "core/domain/entities/user_entity.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using namespace account_rules;

// Checks the account_rules functions, which turn names, codes and errors into the text or flag an
// account screen shows. Most groups are a struct of input and expected result, a fixture
// parameterised on that struct, and one TEST_P body that a list of rows feeds. Rules that need
// several steps or a built-up value are plain TESTs instead. The functions are called directly on
// values, so no database, network or event loop takes part and the order of the tests does not
// matter.
struct TextCase {
    const char* input;
    const char* expected;
};

class InitialsTest : public ::testing::TestWithParam<TextCase> {};

// Both sides go through fromUtf8 because the table holds UTF-8 bytes; the accented and flag rows
// would not compare as characters otherwise.
TEST_P(InitialsTest, TakeTheFirstCharactersOfTheFirstTwoWords) {
    EXPECT_EQ(initialsOf(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().expected));
}

// Spaces and tabs both separate words, leading ones are skipped, and a third word such as "byron"
// adds nothing. Empty and blank names give "?", so the result is not empty in these rows.
INSTANTIATE_TEST_SUITE_P(Names, InitialsTest,
                         ::testing::Values(TextCase{"ada lovelace", "AL"}, TextCase{"  ada \t lovelace  byron ", "AL"},
                                           TextCase{"ada", "A"}, TextCase{"", "?"}, TextCase{"   ", "?"},
                                           TextCase{"?", "?"}, TextCase{"élodie durand", "ÉD"},
                                           // A flag is one character made of two code points.
                                           TextCase{"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA team", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAAT"}));

TEST(ShownNameTest, FallsBackToTheAddressThenToAQuestionMark) {
    EXPECT_EQ(shownName(QStringLiteral("Ada"), QStringLiteral("a@example.org")), QStringLiteral("Ada"));
    // A null QString stands for the missing name here, and the address is then shown whole, not
    // shortened.
    EXPECT_EQ(shownName(QString(), QStringLiteral("a@example.org")), QStringLiteral("a@example.org"));
    EXPECT_EQ(shownName(QString(), QString()), QStringLiteral("?"));
}

TEST(DisplayNameCapTest, CountsUserPerceivedCharacters) {
    const QString hundred(100, u'a');
    // A name exactly at the limit comes back unchanged, and one character more loses only its
    // last, which fixes the limit at 100.
    EXPECT_EQ(capGraphemes(hundred, kDisplayNameLimit), hundred);
    EXPECT_EQ(capGraphemes(hundred + u'b', kDisplayNameLimit), hundred);
    // "e" and a combining acute accent: 100 of them are 200 code units and stay whole.
    QString accented;
    // 101 pairs make 202 code units. The cap drops one whole pair and leaves 100 characters in 200
    // units; a cut at 100 code units would have kept only 50 of them.
    for (int i = 0; i < 101; ++i) {
        accented += QStringLiteral("e\u0301");
    }
    const QString capped = capGraphemes(accented, kDisplayNameLimit);
    EXPECT_EQ(graphemeCount(capped), 100);
    EXPECT_EQ(capped.size(), 200);
}

struct PhraseCase {
    const char* typed;
    const char* phrase;
    bool matches;
};

class DeletePhraseTest : public ::testing::TestWithParam<PhraseCase> {};

TEST_P(DeletePhraseTest, MatchesTrimmedAndCaseBlindOnly) {
    EXPECT_EQ(deletePhraseMatches(QString::fromUtf8(GetParam().typed), QString::fromUtf8(GetParam().phrase)),
              GetParam().matches)
        << GetParam().typed;
}

// Only the outer blanks and the case are forgiven. A doubled inner space, a final full stop or a
// mere beginning of the phrase is refused, and so is an empty input.
INSTANTIATE_TEST_SUITE_P(Phrases, DeletePhraseTest,
                         ::testing::Values(PhraseCase{"", "I agree", false}, PhraseCase{"I agr", "I agree", false},
                                           PhraseCase{"I agree", "I agree", true},
                                           PhraseCase{"I AGREE", "I agree", true},
                                           PhraseCase{"  i agree  ", "I agree", true},
                                           PhraseCase{"I agree.", "I agree", false},
                                           PhraseCase{"I  agree", "I agree", false},
                                           // Another language's phrase: the English one does not do.
                                           PhraseCase{"I agree", "Ich stimme zu", false},
                                           PhraseCase{"ich stimme zu", "Ich stimme zu", true}));

class PairingDisplayTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(PairingDisplayTest, GroupsTheDigitsByThree) {
    EXPECT_EQ(pairingDisplay(QString::fromUtf8(GetParam().input)), QString::fromUtf8(GetParam().expected));
}

// Groups fill from the left and the remainder comes last, so "1234567" gives "123-456-7". A dash
// appears only when another digit follows, which is why "123" has none.
INSTANTIATE_TEST_SUITE_P(Codes, PairingDisplayTest,
                         ::testing::Values(TextCase{"", ""}, TextCase{"12", "12"}, TextCase{"123", "123"},
                                           TextCase{"1234", "123-4"}, TextCase{"123456", "123-456"},
                                           TextCase{"1234567", "123-456-7"},
                                           TextCase{"123456789", "123-456-789"}));

struct PairingFailureCase {
    // Becomes the last part of the test's name, so it must be unique within the table and use only
    // characters GoogleTest accepts there, such as letters and digits.
    const char* name;
    // Held as an exception_ptr so that one table can carry different exception types without
    // slicing them.
    std::exception_ptr error;
    std::optional<qint64> retryAfter;
    const char* message;
};

class PairingFailureTest : public ::testing::TestWithParam<PairingFailureCase> {};

TEST_P(PairingFailureTest, SaysHowLongToWaitOrWhatWentWrong) {
    const PairingFailure failure = pairingFailureOf(GetParam().error);
    EXPECT_EQ(failure.retryAfterSeconds, GetParam().retryAfter);
    // The message is compared only when no wait is expected. The "" in the rows with a wait is
    // therefore a filler and not an expected message.
    if (!GetParam().retryAfter) {
        EXPECT_EQ(failure.message, QString::fromUtf8(GetParam().message));
    }
}

// Builds the server's refusal; details is the raw JSON text from which the wait is read, or
// nullopt when the server sent none.
std::exception_ptr apiError(const char* message, std::optional<QString> details) {
    return std::make_exception_ptr(QuorvelinApiException(QString::fromUtf8(message), 429, QStringLiteral("cooldown"),
                                                         std::move(details)));
}

// A numeric wait becomes whole seconds, 29.6 giving 30. The text "5" does not count as a number,
// so that row falls back to the message. An exception with an empty message still yields a text,
// "Error".
INSTANTIATE_TEST_SUITE_P(
    Answers, PairingFailureTest,
    ::testing::Values(
        PairingFailureCase{"RoundsTheWait", apiError("Slow down", QStringLiteral("{\"retry_after_seconds\":29.6}")), 30,
                           ""},
        PairingFailureCase{"WholeSeconds", apiError("Slow down", QStringLiteral("{\"retry_after_seconds\":5}")), 5, ""},
        PairingFailureCase{"WaitAsTextIsNoWait",
                           apiError("Slow down", QStringLiteral("{\"retry_after_seconds\":\"5\"}")), std::nullopt,
                           "Slow down"},
        PairingFailureCase{"ServerMessage", apiError("Code expired", std::nullopt), std::nullopt, "Code expired"},
        PairingFailureCase{"OwnMessage",
                           std::make_exception_ptr(NetworkException(QStringLiteral("No connection"))),
                           std::nullopt, "No connection"},
        PairingFailureCase{"NoMessage", std::make_exception_ptr(NetworkException(QString())), std::nullopt,
                           "Error"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CancelCase {
    const char* text;
    bool cancelled;
};

class CancelledSignInTest : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelledSignInTest, OnlyTheLowerCaseWordsCount) {
    EXPECT_EQ(isCancelledSignIn(QString::fromUtf8(GetParam().text)), GetParam().cancelled) << GetParam().text;
}

// The word may stand anywhere in the text and in either spelling, "canceled" or "cancelled". The
// capital in "Cancelled" is enough to make the third row false.
INSTANTIATE_TEST_SUITE_P(Texts, CancelledSignInTest,
                         ::testing::Values(CancelCase{"NetworkException: Apple sign-in was canceled", true},
                                           CancelCase{"The user cancelled the flow", true},
                                           CancelCase{"Cancelled", false}, CancelCase{"Sign-in failed", false}));

TEST(SignInErrorTextTest, TakesTheMessageOfOurOwnExceptionsAndTheTextOfOthers) {
    // The text is the bare message, without the "NetworkException: " prefix that the log form of
    // such an exception carries.
    EXPECT_EQ(signInErrorText(std::make_exception_ptr(NetworkException(QStringLiteral("Offline")))),
              QStringLiteral("Offline"));
    EXPECT_EQ(signInErrorText(std::make_exception_ptr(std::runtime_error("boom"))), QStringLiteral("boom"));
}

TEST(DiagnosticsTextTest, ListsTheRunAndLeavesOutWhatIsNotThere) {
    SignInDiagnostics facts;
    facts.apiBaseUrl = QStringLiteral("https://api.example");
    facts.hostedUrl = QStringLiteral("https://auth.example:8443/base");
    facts.userId = kGuestUserId;
    // The environment and app name were not set, so this also pins their defaults. The host line
    // drops the port and path of the URL, and there is no email or error line because those facts
    // are absent.
    EXPECT_EQ(diagnosticsText(facts), QStringLiteral("Environment: develop (DEV)\nApp: Quorvelin\nAPI: https://api.example\n"
                                                     "Supabase host: auth.example\nUser: ")
                                          + kGuestUserId + QStringLiteral(" (guest)\nSession: none"));

    // The same object is reused, so apiBaseUrl keeps its first value while the other facts change.
    // With a session but no expiry set, the text gains the line "Access expires: unknown".
    facts.appEnv = QStringLiteral("production");
    facts.appName = QStringLiteral("Quorvelin Dev");
    facts.hostedUrl = QStringLiteral("::not a url");
    facts.userId = QStringLiteral("user-1");
    facts.email = QStringLiteral("ada@example.org");
    facts.hasSession = true;
    facts.lastSignInError = QStringLiteral("Denied");
    EXPECT_EQ(diagnosticsText(facts),
              QStringLiteral("Environment: production (PROD)\nApp: Quorvelin Dev\nAPI: https://api.example\n"
                             "Supabase host: (invalid URL)\nUser: user-1\nEmail: ada@example.org\nSession: active\n"
                             "Access expires: unknown\nLast sign-in error:\nDenied"));
}

} // namespace
} // namespace qn
