// The detail screen's texts from the catalogue by tables: the content placeholder.

#include "screens/detail/link_detail_view.h"

#include "l10n/app_localizations.h"
#include "core/utils/content_locale.h"
#include "l10n/localization_scope.h"

#include "support/detail_entry.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// Checks the text the detail screen shows in place of a link's content, one table row per
// processing state and error. Each row is written onto a link entry, and the English copy returned
// for that link must match the expected string in full.
const std::optional<QString> kUrl = QStringLiteral("https://news.example/a");
const std::optional<QString> kNone;

struct PlaceholderCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
    // only letters, digits or underscores.
    const char* name;
    const char* state;
    std::optional<QString> error;
    const char* expected;
};

class DetailPlaceholder : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(DetailPlaceholder, ExplainsWhyThereIsNoContentYet) {
    const PlaceholderCase& c = GetParam();
    // Pins the language to English, since the expected strings are English literals.
    LocalizationScope scope([] { return std::optional<AppLocale>(AppLocale(QStringLiteral("en"))); }, QString());
    LinkEntity link = test::detailEntry("manual", kUrl, kNone);
    link.aiProcessingState = QString::fromLatin1(c.state);
    link.aiProcessingError = c.error;
    // Read as UTF-8 because the "processing" row ends in "…", three bytes that Latin-1 would turn
    // into three characters.
    EXPECT_EQ(LinkDetailView::contentPlaceholderCopy(*scope.localizations(), link), QString::fromUtf8(c.expected));
}

const char* const kFailed = "Processing failed. Open the menu and use re-process, or save the link again while online.";
const char* const kPending =
    "Content will appear when AI processing completes. Stay online so the server can extract text from this link.";

// The mark before the colon in an error is not shown: "noretry:Page gone" adds a "Details: Page
// gone" paragraph, while "retry:" leaves nothing after the colon and so gives the bare failure
// text.
INSTANTIATE_TEST_SUITE_P(
    States, DetailPlaceholder,
    ::testing::Values(
        PlaceholderCase{"processing", "processing", kNone, "Extracting content from the link…"},
        PlaceholderCase{"failedAlone", "failed", kNone, kFailed},
        PlaceholderCase{"failedWithDetail", "failed", QStringLiteral("noretry:Page gone"),
                        "Processing failed. Open the menu and use re-process, or save the link again while online."
                        "\n\nDetails: Page gone"},
        PlaceholderCase{"failedEmptyDetail", "failed", QStringLiteral("retry:"), kFailed},
        PlaceholderCase{"completed", "completed", kNone,
                        "No content was stored for this link. Use re-process in the menu to try extraction again."},
        PlaceholderCase{"partial", "partial", kNone, kPending},
        PlaceholderCase{"pendingReprocess", "pending_reprocess", kNone, kPending}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
