/*
 * Checks how copied text becomes an offer. A fake clipboard feeds the service, which has to trim
 * the text, classify it as address, document or image, and offer the same address once until its
 * memory is reset. The fixture tests drive the asynchronous check, where that memory matters; the
 * others call the static classification and hash and the free duplicate check, which need no
 * clipboard.
 */
#include "services/clipboard/clipboard_detection_service.h"

#include "support/await.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

class FakeClipboard : public ClipboardTextSource {
public:
    std::optional<QString> text;
    bool fail = false;
    // The co_return makes this a coroutine, so the exception is stored in the task and reaches the
    // caller when it awaits, not when it calls.
    QCoro::Task<std::optional<QString>> readText() override {
        if (fail) {
            throw std::runtime_error("no clipboard");
        }
        std::optional<QString> copy = text;
        co_return copy;
    }
};

class ClipboardDetectionTest : public ::testing::Test {
protected:
    // Sets the text and runs one whole check. The service lives as long as the fixture, so later
    // calls in a test see what earlier ones left in its memory.
    std::optional<ClipboardContent> check(std::optional<QString> text) {
        clipboard->text = std::move(text);
        return test::awaitTask(service.checkClipboard());
    }
    // Must stay declared above the service, whose initialiser uses this pointer: members are built
    // in declaration order.
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    ClipboardDetectionService service{clipboard};
};

TEST_F(ClipboardDetectionTest, OffersOnceUntilReset) {
    const auto first = check(QStringLiteral("  see https://example.com/a  "));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->type, ClipboardContentType::url);
    EXPECT_EQ(first->url, QStringLiteral("https://example.com/a"));
    EXPECT_EQ(first->rawText, QStringLiteral("see https://example.com/a"));
    // The outer spaces of the first text are missing here and it still counts as known, so the
    // memory does not depend on the untrimmed text.
    EXPECT_FALSE(check(QStringLiteral("see https://example.com/a")).has_value());
    // Plain text is not remembered, so the address is still known afterwards.
    EXPECT_FALSE(check(QStringLiteral("hello")).has_value());
    EXPECT_FALSE(check(QStringLiteral("see https://example.com/a")).has_value());
    service.resetDedup();
    EXPECT_TRUE(check(QStringLiteral("see https://example.com/a")).has_value());
}

TEST_F(ClipboardDetectionTest, LengthLimitEmptyAndFailure) {
    // The address and its space are 14 characters, so a filler of kMaxChars - 14 brings the text
    // to exactly the limit, which is still accepted.
    const QString url = QStringLiteral("https://e.com ");
    EXPECT_TRUE(check(url + QString(ClipboardDetectionService::kMaxChars - url.size(), QLatin1Char('x'))).has_value());
    // Without the reset the next text would be refused as an address already offered, and the
    // length limit would go untested.
    service.resetDedup();
    EXPECT_FALSE(check(url + QString(ClipboardDetectionService::kMaxChars - url.size() + 1, QLatin1Char('x'))).has_value());
    EXPECT_FALSE(check(std::nullopt).has_value());
    EXPECT_FALSE(check(QStringLiteral("   ")).has_value());
    clipboard->fail = true;
    EXPECT_FALSE(test::awaitTask(service.checkClipboard()).has_value());
}

struct ClassifyCase {
    const char* text;
    // Empty means that classify must return nothing at all.
    std::optional<ClipboardContentType> type;
};

class ClipboardClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClipboardClassifyTest, Classifies) {
    const auto content = ClipboardDetectionService::classify(QString::fromUtf8(GetParam().text));
    ASSERT_EQ(content.has_value(), GetParam().type.has_value());
    if (content) {
        EXPECT_EQ(content->type, *GetParam().type);
    }
}

// An address wins over a file ending, as the x.png case shows. Text that fails as an address falls
// back to its ending: with a space right after the scheme there is no host, but .png still makes
// it an image. The literals are split after \x9B and \x01 because a hex escape would take the
// following b as another digit.
INSTANTIATE_TEST_SUITE_P(Texts, ClipboardClassifyTest,
                         ::testing::Values(ClassifyCase{"REPORT.PDF", ClipboardContentType::document},
                                           ClassifyCase{"notes.markdown", ClipboardContentType::document},
                                           ClassifyCase{"photo.jpeg", ClipboardContentType::image},
                                           ClassifyCase{"https://e.com/x.png", ClipboardContentType::url},
                                           ClassifyCase{"HTTP://e.com", ClipboardContentType::url},
                                           ClassifyCase{"https:// nothing.png", ClipboardContentType::image},
                                           ClassifyCase{"just words", std::nullopt},
                                           // A control character inside: no address.
                                           ClassifyCase{"https://e.com/a\xC2\x9B" "b", std::nullopt},
                                           ClassifyCase{"https://e.com/a\x01" "b.png", ClipboardContentType::image}));

// A line or paragraph separator is no part of a copied address: the one before it is offered, as
// before a line break, and the host after an "@" behind it never becomes the offered host.
TEST(ClipboardSeparators, EndTheOfferedAddress) {
    for (const char16_t separator : {u'\u2028', u'\u2029'}) {
        const auto content = ClipboardDetectionService::classify(QStringLiteral("https://www.bank.example") +
                                                                 QChar(separator) + QStringLiteral("@evil.example/"));
        ASSERT_TRUE(content.has_value());
        EXPECT_EQ(content->url, QStringLiteral("https://www.bank.example"));
        // The separator follows the scheme directly, so nothing before it could be a host and no
        // offer is made.
        EXPECT_FALSE(ClipboardDetectionService::classify(QStringLiteral("http://") + QChar(separator) +
                                                         QStringLiteral("@evil.example/"))
                         .has_value());
    }
}

TEST(ClipboardHash, IsThePolynomialOverUtf8) {
    EXPECT_EQ(ClipboardDetectionService::computeHash(QString()), QStringLiteral("0"));
    EXPECT_EQ(ClipboardDetectionService::computeHash(QStringLiteral("a")), QStringLiteral("61"));
    // The running value is multiplied by 31 before each byte is added: 97 * 31 + 98 = 3105, which
    // is c21 in hex.
    EXPECT_EQ(ClipboardDetectionService::computeHash(QStringLiteral("ab")), QString::number(97 * 31 + 98, 16));
    // In UTF-8 this letter is the two bytes C3 A9, giving 195 * 31 + 169 = 6214, or 1846 in hex.
    // Hashing its single UTF-16 unit would give e9.
    EXPECT_EQ(ClipboardDetectionService::computeHash(QStringLiteral("é")), QString::number(0xC3 * 31 + 0xA9, 16));
}

TEST(ClipboardUrlPresent, ComparesNormalisedForms) {
    const QList<std::optional<QString>> list{std::nullopt, QStringLiteral(" "), QStringLiteral("https://EXAMPLE.com/a/")};
    // The missing and blank entries must be passed over; the third matches once host case and the
    // final slash are ignored.
    EXPECT_TRUE(clipboardUrlAlreadyPresent(QStringLiteral("https://example.com/a"), list, std::nullopt));
    EXPECT_TRUE(clipboardUrlAlreadyPresent(QStringLiteral("https://b.com"), {}, QStringLiteral("https://B.com/")));
    EXPECT_FALSE(clipboardUrlAlreadyPresent(QStringLiteral("https://c.com"), list, QStringLiteral("https://b.com")));
    // Text that is no address matches nothing, not even itself.
    EXPECT_FALSE(clipboardUrlAlreadyPresent(QStringLiteral("not a url"), {QStringLiteral("not a url")}, std::nullopt));
}

} // namespace
} // namespace qn
