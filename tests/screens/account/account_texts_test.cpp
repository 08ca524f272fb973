// The profile's names of sign-in methods, by a table.

#include "screens/account/account_texts.h"

#include "core/utils/content_locale.h"
#include "l10n/localization_scope.h"

#include <gtest/gtest.h>

#include <optional>

namespace qn {
namespace {

// Checks the text that providerLabel returns for a sign-in method. Each table row gives a locale,
// a raw provider id and the expected label, and the one test body runs once per row. A known id
// gets a written name, while an unknown or empty id comes back unchanged.
struct ProviderLabelCase {
    const char* locale;
    const char* provider;
    const char* expected;
};

class AccountProviderLabelTest : public ::testing::TestWithParam<ProviderLabelCase> {};

TEST_P(AccountProviderLabelTest, KnownMethodsAreNamedOthersShowRaw) {
    LocalizationScope scope([] { return std::optional<AppLocale>(AppLocale(QString::fromLatin1(GetParam().locale))); },
                            QString());
    EXPECT_EQ(AccountTexts::providerLabel(scope.localizations(), QString::fromLatin1(GetParam().provider)),
              QString::fromUtf8(GetParam().expected));
}

// The last two rows pin the fallback: "github" keeps its lower case, and an empty id gives an
// empty label.
INSTANTIATE_TEST_SUITE_P(Providers, AccountProviderLabelTest,
                         ::testing::Values(ProviderLabelCase{"en", "google", "Google"},
                                           ProviderLabelCase{"en", "apple", "Apple"},
                                           ProviderLabelCase{"en", "email", "Email"},
                                           ProviderLabelCase{"en", "github", "github"},
                                           ProviderLabelCase{"en", "", ""}));

} // namespace
} // namespace qn
