#include "l10n/app_localizations.h"

#include "core/utils/content_locale.h"
#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_es.h"
#include "l10n/app_localizations_fr.h"
#include "l10n/app_localizations_it.h"
#include "l10n/app_localizations_ms.h"
#include "l10n/app_localizations_pt.h"
#include "l10n/app_localizations_th.h"
#include "l10n/app_localizations_vi.h"
#include "l10n/app_localizations_zh.h"
#include "l10n/message_format.h"

#include <stdexcept>

namespace qn {

namespace {

QString languageOf(const AppLocale& locale) { return locale.languageCode().toLower(); }

template <typename Catalogue>
std::unique_ptr<AppLocalizations> make() {
    return std::make_unique<Catalogue>();
}

struct LanguageCatalogue {
    QStringView language;
    std::unique_ptr<AppLocalizations> (*make)();
};

// Tested in this order; the Hong Kong catalogue is chosen before, by language and region.
constexpr LanguageCatalogue kCatalogues[] = {
    {u"de", &make<AppLocalizationsDe>}, {u"en", &make<AppLocalizationsEn>}, {u"es", &make<AppLocalizationsEs>},
    {u"fr", &make<AppLocalizationsFr>}, {u"it", &make<AppLocalizationsIt>}, {u"ms", &make<AppLocalizationsMs>},
    {u"pt", &make<AppLocalizationsPt>}, {u"th", &make<AppLocalizationsTh>}, {u"vi", &make<AppLocalizationsVi>},
    {u"zh", &make<AppLocalizationsZh>},
};

} // namespace

AppLocalizations::AppLocalizations(QString localeName) : m_localeName(std::move(localeName)) {}

AppLocalizations::~AppLocalizations() = default;

QString AppLocalizations::message(MessageId id) const {
    const QStringView text = messageTemplate(id);
    // The tables are static data: the text refers to them instead of copying.
    return QString::fromRawData(text.data(), text.size());
}

QStringView AppLocalizations::messageTemplate(MessageId id) const { return slotTemplate(kMessages[int(id)].slot); }

QStringView AppLocalizations::pluralFormOf(MessageId id, bool one) const {
    const int plural = kMessages[int(id)].pluralIndex;
    return plural < 0 ? QStringView() : pluralForm(plural, one);
}

int AppLocalizations::messageCount() { return kMessageCount; }

const char* AppLocalizations::messageKey(MessageId id) { return kMessages[int(id)].key; }

std::vector<MessageParamKind> AppLocalizations::messageParams(MessageId id) {
    const MessageInfo& m = kMessages[int(id)];
    return {m.params, m.params + m.paramCount};
}

bool AppLocalizations::isPluralMessage(MessageId id) { return kMessages[int(id)].pluralIndex >= 0; }

const std::vector<AppLocale>& AppLocalizations::supportedLocales() {
    static const std::vector<AppLocale> locales = [] {
        std::vector<AppLocale> out;
        for (const LanguageCatalogue& catalogue : kCatalogues) {
            out.emplace_back(catalogue.language.toString());
        }
        out.emplace_back(QStringLiteral("zh"), QStringLiteral("HK"));
        return out;
    }();
    return locales;
}

QString AppLocalizations::formatPlural(MessageId id, qint64 count, std::initializer_list<QStringView> args) const {
    // zh_HK follows the Chinese rules: the language part of the locale name decides.
    const QStringView language = QStringView(m_localeName).left(m_localeName.indexOf(u'_'));
    const bool one = cardinalPluralCategory(language, count) == PluralCategory::One;
    return formatMessage(messageTemplate(id), args, pluralFormOf(id, one));
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const AppLocale& locale) {
    // AppLocale already carries canonical codes (deprecated subtags replaced); scripts play no
    // part, so zh-Hant-HK and zh-Hans-HK both read the Hong Kong texts.
    const QString language = languageOf(locale);
    if (language == u"zh" && locale.countryCode().value_or(QString()).toUpper() == u"HK") {
        return std::make_unique<AppLocalizationsZhHk>();
    }
    for (const LanguageCatalogue& catalogue : kCatalogues) {
        if (language == catalogue.language) {
            return catalogue.make();
        }
    }
    throw std::invalid_argument("AppLocalizations.delegate failed to load unsupported locale \"" +
                                locale.toString().toStdString() +
                                "\". The catalogue has no texts for this language; please report this fault.");
}

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale) const {
    const QString language = languageOf(locale);
    for (const AppLocale& supported : AppLocalizations::supportedLocales()) {
        if (supported.languageCode() == language) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const AppLocale& locale) const {
    return lookupAppLocalizations(locale);
}

bool AppLocalizationsDelegate::shouldReload(const AppLocalizationsDelegate&) const { return false; }

const AppLocalizationsDelegate& AppLocalizationsDelegate::instance() {
    static const AppLocalizationsDelegate delegate;
    return delegate;
}

} // namespace qn
