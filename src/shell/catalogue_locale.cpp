#include "shell/catalogue_locale.h"

#include "sync/global_category_catalogue.h"

namespace qn {

QString catalogueLocaleFor(const std::optional<AppLocale>& chosen, const AppLocale& device) {
    // AppLocale has already replaced deprecated language and region codes ("iw" is "he").
    const AppLocale& locale = chosen ? *chosen : device;
    QString text = locale.languageCode();
    if (locale.countryCode() && !locale.countryCode()->isEmpty()) {
        text += QLatin1Char('_') + *locale.countryCode();
    }
    return normalizeGlobalCategoryLocale(text);
}

} // namespace qn
