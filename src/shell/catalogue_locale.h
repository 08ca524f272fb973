#pragma once

#include "core/utils/content_locale.h"

#include <QString>

#include <optional>

namespace qn {

// The locale in which the sync passes ask for the global category catalogue: the interface
// language the user chose, or the platform's locale when the user follows the system, as its
// language code (deprecated codes replaced) with "_" and the country when it has one, reduced to
// one of the catalogue's locales ("en", "de", … "zh", "zh_HK").
QString catalogueLocaleFor(const std::optional<AppLocale>& chosen, const AppLocale& device);

} // namespace qn
