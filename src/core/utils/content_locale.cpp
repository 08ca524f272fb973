#include "core/utils/content_locale.h"

#include <QHash>
#include <QLocale>

namespace qn {

namespace {

// Deprecated subtags of the IANA language subtag registry and their preferred values.
const QHash<QString, QString>& deprecatedLanguages() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("in"), QStringLiteral("id")},   {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")},   {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},   {QStringLiteral("aam"), QStringLiteral("aas")},
        {QStringLiteral("adp"), QStringLiteral("dz")},  {QStringLiteral("aue"), QStringLiteral("ktz")},
        {QStringLiteral("ayx"), QStringLiteral("nun")}, {QStringLiteral("bgm"), QStringLiteral("bcg")},
        {QStringLiteral("bjd"), QStringLiteral("drl")}, {QStringLiteral("ccq"), QStringLiteral("rki")},
        {QStringLiteral("cjr"), QStringLiteral("mom")}, {QStringLiteral("cka"), QStringLiteral("cmr")},
        {QStringLiteral("cmk"), QStringLiteral("xch")}, {QStringLiteral("coy"), QStringLiteral("pij")},
        {QStringLiteral("cqu"), QStringLiteral("quh")}, {QStringLiteral("drh"), QStringLiteral("khk")},
        {QStringLiteral("drw"), QStringLiteral("prs")}, {QStringLiteral("gav"), QStringLiteral("dev")},
        {QStringLiteral("gfx"), QStringLiteral("vaj")}, {QStringLiteral("ggn"), QStringLiteral("gvr")},
        {QStringLiteral("gti"), QStringLiteral("nyc")}, {QStringLiteral("guv"), QStringLiteral("duz")},
        {QStringLiteral("hrr"), QStringLiteral("jal")}, {QStringLiteral("ibi"), QStringLiteral("opa")},
        {QStringLiteral("ilw"), QStringLiteral("gal")}, {QStringLiteral("jeg"), QStringLiteral("oyb")},
        {QStringLiteral("kgc"), QStringLiteral("tdf")}, {QStringLiteral("kgh"), QStringLiteral("kml")},
        {QStringLiteral("koj"), QStringLiteral("kwv")}, {QStringLiteral("krm"), QStringLiteral("bmf")},
        {QStringLiteral("ktr"), QStringLiteral("dtp")}, {QStringLiteral("kvs"), QStringLiteral("gdj")},
        {QStringLiteral("kwq"), QStringLiteral("yam")}, {QStringLiteral("kxe"), QStringLiteral("tvd")},
        {QStringLiteral("kzj"), QStringLiteral("dtp")}, {QStringLiteral("kzt"), QStringLiteral("dtp")},
        {QStringLiteral("lii"), QStringLiteral("raq")}, {QStringLiteral("lmm"), QStringLiteral("rmx")},
        {QStringLiteral("meg"), QStringLiteral("cir")}, {QStringLiteral("mst"), QStringLiteral("mry")},
        {QStringLiteral("mwj"), QStringLiteral("vaj")}, {QStringLiteral("myt"), QStringLiteral("mry")},
        {QStringLiteral("nad"), QStringLiteral("xny")}, {QStringLiteral("ncp"), QStringLiteral("kdz")},
        {QStringLiteral("nnx"), QStringLiteral("ngv")}, {QStringLiteral("nts"), QStringLiteral("pij")},
        {QStringLiteral("oun"), QStringLiteral("vaj")}, {QStringLiteral("pcr"), QStringLiteral("adx")},
        {QStringLiteral("pmc"), QStringLiteral("huw")}, {QStringLiteral("pmu"), QStringLiteral("phr")},
        {QStringLiteral("ppa"), QStringLiteral("bfy")}, {QStringLiteral("ppr"), QStringLiteral("lcq")},
        {QStringLiteral("pry"), QStringLiteral("prt")}, {QStringLiteral("puz"), QStringLiteral("pub")},
        {QStringLiteral("sca"), QStringLiteral("hle")}, {QStringLiteral("skk"), QStringLiteral("oyb")},
        {QStringLiteral("tdu"), QStringLiteral("dtp")}, {QStringLiteral("thc"), QStringLiteral("tpo")},
        {QStringLiteral("thx"), QStringLiteral("oyb")}, {QStringLiteral("tie"), QStringLiteral("ras")},
        {QStringLiteral("tkk"), QStringLiteral("twm")}, {QStringLiteral("tlw"), QStringLiteral("weo")},
        {QStringLiteral("tmp"), QStringLiteral("tyj")}, {QStringLiteral("tne"), QStringLiteral("kak")},
        {QStringLiteral("tnf"), QStringLiteral("prs")}, {QStringLiteral("tsf"), QStringLiteral("taj")},
        {QStringLiteral("uok"), QStringLiteral("ema")}, {QStringLiteral("xba"), QStringLiteral("cax")},
        {QStringLiteral("xia"), QStringLiteral("acn")}, {QStringLiteral("xkh"), QStringLiteral("waw")},
        {QStringLiteral("xsj"), QStringLiteral("suj")}, {QStringLiteral("ybd"), QStringLiteral("rki")},
        {QStringLiteral("yma"), QStringLiteral("lrr")}, {QStringLiteral("ymt"), QStringLiteral("mtm")},
        {QStringLiteral("yos"), QStringLiteral("zom")}, {QStringLiteral("yuu"), QStringLiteral("yug")},
    };
    return table;
}

const QHash<QString, QString>& deprecatedRegions() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
        {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
        {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")},
    };
    return table;
}

QString upper(const std::optional<QString>& text) { return text ? text->toUpper() : QString(); }

} // namespace

AppLocale::AppLocale(QString languageCode, std::optional<QString> countryCode, std::optional<QString> scriptCode)
    : m_languageCode(deprecatedLanguages().value(languageCode, languageCode)),
      m_countryCode(countryCode ? std::optional<QString>(deprecatedRegions().value(*countryCode, *countryCode))
                                : std::nullopt),
      m_scriptCode(std::move(scriptCode)) {}

AppLocale AppLocale::fromQLocale(const QLocale& locale) {
    const QString language = QLocale::languageToCode(locale.language());
    std::optional<QString> country;
    if (locale.territory() != QLocale::AnyTerritory) {
        country = QLocale::territoryToCode(locale.territory());
    }
    std::optional<QString> script;
    if (locale.script() != QLocale::AnyScript) {
        script = QLocale::scriptToCode(locale.script());
    }
    return AppLocale(language, country, script);
}

QString AppLocale::toString() const {
    QString out = m_languageCode;
    if (m_scriptCode && !m_scriptCode->isEmpty()) {
        out += QLatin1Char('_') + *m_scriptCode;
    }
    if (m_countryCode && !m_countryCode->isEmpty()) {
        out += QLatin1Char('_') + *m_countryCode;
    }
    return out;
}

AppLocale deviceLocale() { return AppLocale::fromQLocale(QLocale::system()); }

std::optional<QString> primarySubtag(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    qsizetype end = 0;
    while (end < t.size() && t.at(end) != QLatin1Char('-') && t.at(end) != QLatin1Char('_')) {
        ++end;
    }
    if (end == 0) {
        return std::nullopt;
    }
    return t.left(end);
}

QString contentLocale(const AppLocale& device, const std::optional<QString>& languageSetting) {
    const QString setting = languageSetting.value_or(QString()).trimmed();
    if (!setting.isEmpty() && setting != QLatin1String("system")) {
        if (setting == QLatin1String("zhHk") || setting == QLatin1String("zh_HK")) {
            return QStringLiteral("zh-hant");
        }
        return primarySubtag(setting).value_or(QString());
    }
    const QString language = device.languageCode().toLower();
    if (language != QLatin1String("zh")) {
        return language;
    }
    const QString country = upper(device.countryCode());
    if (country == QLatin1String("HK") || country == QLatin1String("TW") || country == QLatin1String("MO")) {
        return QStringLiteral("zh-hant");
    }
    if (device.scriptCode() == QStringLiteral("Hant")) {
        return QStringLiteral("zh-hant");
    }
    return QStringLiteral("zh");
}

QCoro::Task<QString> readContentLocale(PreferenceReader readPreference, AppLocale device) {
    std::optional<QString> setting;
    if (readPreference) {
        setting = co_await readPreference(QString::fromLatin1(kAppLanguagePreferenceKey));
    }
    co_return contentLocale(device, setting);
}

AppLocale resolveSupportedLocale(const std::optional<AppLocale>& device, const std::vector<AppLocale>& supported) {
    const AppLocale english(QStringLiteral("en"));
    if (!device) {
        return english;
    }
    const QString language = device->languageCode();
    const QString country = upper(device->countryCode());
    for (const AppLocale& s : supported) {
        const QString sc = upper(s.countryCode());
        if (!sc.isEmpty() && s.languageCode() == language && sc == country) {
            return s;
        }
    }
    for (const AppLocale& s : supported) {
        if (upper(s.countryCode()).isEmpty() && s.languageCode() == language) {
            return s;
        }
    }
    for (const AppLocale& s : supported) {
        if (s.languageCode() == language) {
            return s;
        }
    }
    return english;
}

std::optional<QString> detailLanguageChipCode(const QString& targetContentLocale,
                                              const std::optional<QString>& contentLanguage,
                                              bool showingTranslation) {
    std::optional<QString> code = primarySubtag(contentLanguage.value_or(QString()));
    if (!code) {
        return std::nullopt;
    }
    if (showingTranslation) {
        if (auto target = primarySubtag(targetContentLocale)) {
            code = target;
        }
    }
    return code->left(2).toUpper();
}

bool showTranslationControl(const QString& targetContentLocale, const std::optional<QString>& contentLanguage,
                            bool isGuest) {
    if (isGuest) {
        return false;
    }
    const auto content = primarySubtag(contentLanguage.value_or(QString()));
    const QString target = targetContentLocale.trimmed().toLower();
    if (!content || target.isEmpty()) {
        return false;
    }
    return *content != target;
}

} // namespace qn
