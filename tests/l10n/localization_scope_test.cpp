/*
 * Switches a LocalizationScope between locales and checks what moves along with it: the catalogue,
 * the change signals, the texts of Qt's own controls and QML bindings. The fixture gives the scope
 * a callback for the device's locale, Austrian German at the start, and the tests then request
 * tags through setRequestedLocale(). Qt's texts are read back through the application's
 * translators, which all scopes share, so the order in which scopes are created and destroyed
 * matters. The QtTranslations tests work without a scope and cover the catalogue names and the
 * result of install().
 */
#include "l10n/localization_scope.h"

#include "core/utils/content_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/qt_translations.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSignalSpy>

#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// Qt's own text of the standard Cancel button, as the current translators give it.
QString qtCancel() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }

// The device comes before the scope because members are built in that order and the scope's
// callback reads it. Destruction runs the other way round, so the callback never outlives the
// value it refers to.
class LocalizationScopeTest : public ::testing::Test {
protected:
    std::optional<AppLocale> device = AppLocale(QStringLiteral("de"), QStringLiteral("AT"));
    LocalizationScope scope{[this] { return device; }, QtTranslations::defaultDirectory()};
};

TEST_F(LocalizationScopeTest, FollowsTheDeviceUntilALocaleIsRequested) {
    // The device says de_AT, and the region is dropped because the German catalogue has none.
    EXPECT_EQ(scope.localeName(), QStringLiteral("de"));
    EXPECT_EQ(scope.requestedLocale(), QString());
    EXPECT_EQ(scope.localizations()->homeSearchHint(), scope.localizations()->message(MessageId::homeSearchHint));

    QSignalSpy changed(&scope, &LocalizationScope::localeChanged);
    scope.setRequestedLocale(QStringLiteral("zh_HK"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(scope.localeName(), QStringLiteral("zh_HK"));
    EXPECT_EQ(scope.requestedLocale(), QStringLiteral("zh_HK"));

    // "system" withdraws the request and returns to the device's locale, which counts as a second
    // change because the catalogue goes from zh_HK back to German.
    scope.setRequestedLocale(QStringLiteral("system"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(scope.localeName(), QStringLiteral("de"));
}

struct RequestCase {
    const char* tag;
    const char* localeName;
};

// Adds a parameter to the fixture above, so each tag starts from a new scope that still follows
// the German device.
class LocalizationScopeRequestTest : public LocalizationScopeTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(LocalizationScopeRequestTest, ResolvesTheRequestedTag) {
    scope.setRequestedLocale(QString::fromLatin1(GetParam().tag));
    EXPECT_EQ(scope.localeName(), QString::fromLatin1(GetParam().localeName));
}

// Two fallbacks must be kept apart. A valid tag for a language without a catalogue, "ja", reads
// English, while an empty tag, "SYSTEM" in any case, or text that is no locale counts as no
// request and follows the device to "de". Hyphen and underscore both separate the parts, and a
// script between language and region does not hide Hong Kong.
INSTANTIATE_TEST_SUITE_P(
    Tags, LocalizationScopeRequestTest,
    ::testing::Values(RequestCase{"en", "en"}, RequestCase{"zh_HK", "zh_HK"}, RequestCase{"zh-Hant-HK", "zh_HK"},
                      RequestCase{"zh-TW", "zh"}, RequestCase{"pt_BR", "pt"}, RequestCase{"ja", "en"},
                      RequestCase{"", "de"}, RequestCase{"SYSTEM", "de"}, RequestCase{"not a locale!", "de"},
                      RequestCase{"es-419", "es"}, RequestCase{"vi", "vi"}));

TEST_F(LocalizationScopeTest, KeepsTheCatalogueWhileTheLocaleStaysTheSame) {
    AppLocalizations* before = scope.localizations();
    QSignalSpy changed(&scope, &LocalizationScope::localeChanged);
    QSignalSpy requested(&scope, &LocalizationScope::requestedLocaleChanged);
    // The request changes from none to "de-CH", so its own signal fires, but the resolved locale
    // is still "de". The pointer compared below shows that the catalogue object was kept, not
    // replaced by an equal one.
    scope.setRequestedLocale(QStringLiteral("de-CH")); // resolves to German again
    EXPECT_EQ(requested.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(scope.localizations(), before);
    // Asking for the same tag again is no change, so the count stays at 1.
    scope.setRequestedLocale(QStringLiteral("de-CH"));
    EXPECT_EQ(requested.count(), 1);
}

TEST_F(LocalizationScopeTest, UnknownDeviceLocaleReadsEnglish) {
    // Cleared before the second scope is built, whose callback returns this same member. Without a
    // device locale it falls back to English and not to the German of the fixture's scope, which
    // is still alive.
    device = std::nullopt;
    LocalizationScope none([this] { return device; }, QtTranslations::defaultDirectory());
    EXPECT_EQ(none.localeName(), QStringLiteral("en"));
}

TEST_F(LocalizationScopeTest, StandardControlsFollowTheSameLocale) {
    EXPECT_TRUE(scope.qtTranslationsInstalled());
    EXPECT_EQ(qtCancel(), QStringLiteral("Abbrechen"));
    scope.setRequestedLocale(QStringLiteral("zh_HK"));
    EXPECT_EQ(qtCancel(), QStringLiteral("取消"));
    scope.setRequestedLocale(QStringLiteral("fr"));
    EXPECT_EQ(qtCancel(), QStringLiteral("Annuler"));
    // Qt's Italian texts lack some modules; the ones there still load.
    scope.setRequestedLocale(QStringLiteral("it"));
    EXPECT_EQ(qtCancel(), QStringLiteral("Annulla"));
    scope.setRequestedLocale(QStringLiteral("pt"));
    EXPECT_EQ(qtCancel(), QStringLiteral("Cancelar"));
    // The source texts in Qt's code are English, so this counts as installed although no catalogue
    // is needed. Reading "Cancel" also shows that the Portuguese translator from the step before
    // was taken out.
    scope.setRequestedLocale(QStringLiteral("en"));
    EXPECT_TRUE(scope.qtTranslationsInstalled());
    EXPECT_EQ(qtCancel(), QStringLiteral("Cancel"));
    // Qt ships no Malay texts: the controls read English and the catalogue still switches.
    scope.setRequestedLocale(QStringLiteral("ms"));
    EXPECT_FALSE(scope.qtTranslationsInstalled());
    EXPECT_EQ(qtCancel(), QStringLiteral("Cancel"));
    EXPECT_EQ(scope.localeName(), QStringLiteral("ms"));
}

TEST_F(LocalizationScopeTest, RemovesItsTranslationsWhenDestroyed) {
    {
        // Qt asks the translator installed last first, so French wins while both scopes exist.
        // Leaving the block must remove the French texts alone; removing too much would show
        // "Cancel" below, too little "Annuler".
        LocalizationScope french([] { return std::optional(AppLocale(QStringLiteral("fr"))); },
                                 QtTranslations::defaultDirectory());
        EXPECT_EQ(qtCancel(), QStringLiteral("Annuler"));
    }
    // The test fixture's German scope was installed first and is still there.
    EXPECT_EQ(qtCancel(), QStringLiteral("Abbrechen"));
}

// English names no catalogue. Hong Kong names two, its own before Taiwan's, and the order is part
// of the comparison; Chinese without a region takes the one for China.
TEST(QtTranslationsTest, NamesQtsCataloguesForEachLocale) {
    EXPECT_EQ(QtTranslations::catalogueNames(AppLocale(QStringLiteral("en"))), QStringList());
    EXPECT_EQ(QtTranslations::catalogueNames(AppLocale(QStringLiteral("zh"), QStringLiteral("HK"))),
              (QStringList{QStringLiteral("qt_zh_HK"), QStringLiteral("qt_zh_TW")}));
    EXPECT_EQ(QtTranslations::catalogueNames(AppLocale(QStringLiteral("zh"))), QStringList{QStringLiteral("qt_zh_CN")});
    EXPECT_EQ(QtTranslations::catalogueNames(AppLocale(QStringLiteral("it"))), QStringList{QStringLiteral("qt_it")});
}

TEST(QtTranslationsTest, MissingFolderInstallsNothing) {
    QtTranslations translations(QStringLiteral("/nonexistent/qt-translations"));
    EXPECT_FALSE(translations.install(AppLocale(QStringLiteral("de"))));
    // The same missing folder is no obstacle for English, which has nothing to load from it.
    EXPECT_TRUE(translations.install(AppLocale(QStringLiteral("en"))));
}

// What a screen's bindings see: QML reads the scope's catalogue and is told to read again when
// the locale changes.
TEST_F(LocalizationScopeTest, QmlBindingsReadTheNewCatalogueAfterASwitch) {
    QQmlEngine engine;
    // The context does not take ownership of the scope. The engine is a local variable and is
    // destroyed before the fixture's member, so QML never holds a scope that is gone.
    engine.rootContext()->setContextProperty(QStringLiteral("L10n"), &scope);
    QQmlExpression plain(engine.rootContext(), nullptr, QStringLiteral("L10n.localizations.settingsTitle"));
    // QML cannot watch the result of a method call. The expression is told to read again only
    // because it reaches the method through the "localizations" property, whose change it can
    // follow.
    QQmlExpression withArgs(engine.rootContext(), nullptr,
                            QStringLiteral("L10n.localizations.linksImportSummaryImported(1234)"));
    plain.setNotifyOnValueChanged(true);
    withArgs.setNotifyOnValueChanged(true);
    // These first evaluations do more than compare texts: they record which properties each
    // expression read. Without them the switch below would raise no valueChanged. The number is
    // expected without a thousands separator.
    EXPECT_EQ(plain.evaluate().toString(), scope.localizations()->settingsTitle());
    EXPECT_EQ(withArgs.evaluate().toString(), QStringLiteral("Importiert: 1234"));

    QSignalSpy plainChanged(&plain, &QQmlExpression::valueChanged);
    QSignalSpy withArgsChanged(&withArgs, &QQmlExpression::valueChanged);
    scope.setRequestedLocale(QStringLiteral("en"));
    EXPECT_EQ(plainChanged.count(), 1);
    EXPECT_EQ(withArgsChanged.count(), 1);
    EXPECT_EQ(plain.evaluate().toString(), QStringLiteral("Settings"));
    EXPECT_EQ(withArgs.evaluate().toString(), QStringLiteral("Imported: 1234"));
    EXPECT_FALSE(plain.hasError()) << plain.error().toString().toStdString();
}

} // namespace
} // namespace qn
