/*
 * Gives the settings screen its rows and takes its choices back, with positions (integers) as the
 * common currency between selectors and state. Reading goes through the run's notifiers, whose
 * change signals are all joined into the one `changed`, so that each of them refreshes every row.
 * Writing takes two paths: the sort and the default workspace go straight to their notifiers, the
 * other choices to the settings actions. The state, the actions and the catalogue may each be
 * absent, so every access checks first and falls back to a fixed position, an empty text or doing
 * nothing.
 */
#include "screens/settings/settings_view.h"

#include "core/config/build_settings.h"
#include "screens/filter/filter_rules.h"
#include "screens/home/home_rules.h"
#include "screens/window/app_state.h"
#include "state/settings/display_preference_choice.h"

#include <QUrl>

#include <cmath>

#include <array>

namespace qn {

// Takes the actions as a child, so they are destroyed with the view. The notifiers connected here
// are those of the state passed in; the view has no way to take another state later.
SettingsView::SettingsView(AppState* state, SettingsActions* actions, LocalizationScope* localization,
                           QObject* parent)
    : QObject(parent), m_state(state), m_actions(actions), m_localization(localization) {
    if (m_actions) {
        m_actions->setParent(this);
    }
    // Connected before the check for a run, so the labels follow a change of locale even when
    // there is no run to read.
    if (m_localization) {
        connect(m_localization, &LocalizationScope::localeChanged, this, &SettingsView::changed);
    }
    if (!reads()) {
        return;
    }
    connect(m_state->linkSort(), &LinkSortNotifier::sortChanged, this, &SettingsView::changed);
    connect(m_state->workspaces(), &EntityListModelBase::stateChanged, this, &SettingsView::changed);
    connect(m_state->defaultSaveWorkspace(), &DefaultSaveWorkspaceNotifier::workspaceIdChanged, this,
            &SettingsView::changed);
    connect(m_state->session(), &SessionScope::userIdChanged, this, &SettingsView::changed);
    connect(m_state->shareBehaviour(), &ShareBehaviourNotifier::behaviourChanged, this,
            &SettingsView::changed);
    connect(m_state->viewMode(), &ViewModeNotifier::modeChanged, this, &SettingsView::changed);
    connect(m_state->themeMode(), &ThemeModeNotifier::themeModeChanged, this, &SettingsView::changed);
    connect(m_state->appLanguage(), &AppLanguageNotifier::languageChanged, this, &SettingsView::changed);
}

// Guards every use of m_state in this class. The QPointer turns null once the state is destroyed,
// and a state without a session counts as no run too.
bool SettingsView::reads() const {
    return m_state && m_state->session();
}

AppLocalizations* SettingsView::texts() const {
    return m_localization ? m_localization->localizations() : nullptr;
}

QString SettingsView::themeModeCode(int mode) {
    return themeModeSettingCode(themeModeAt(mode));
}

QString SettingsView::viewModeCode(int mode) {
    return viewModeSettingCode(viewModeAt(mode));
}

// The cast accepts a number outside the enumeration; whatever appLanguageCode has no code for
// comes out as "system".
QString SettingsView::languageCode(int language) {
    const auto value = static_cast<AppLanguage>(language);
    return appLanguageCode(value).value_or(QStringLiteral("system"));
}

QString SettingsView::fontScaleLabel(double scale) {
    // A tenth's step is not exact in binary: round away the representation error first.
    const double percent = std::round(scale * 100 * 1000) / 1000;
    // In doubles 1.15 * 100 is 114.99999999999999, which would be cut to 114; rounded to
    // thousandths first it is 115. A real fraction is still dropped: 1.159 gives "115%".
    return QString::number(static_cast<int>(std::trunc(percent))) + QLatin1Char('%');
}

// The language is compared in lower case and the slashes at the website's end are dropped: "DE"
// ends in "/de/apps", "pt" or an empty language in "/en/apps", with a single slash before the
// language.
QString SettingsView::shareAppPageUri(const QString& website, const QString& language) {
    static const QStringList known = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"),
                                      QStringLiteral("it"), QStringLiteral("es")};
    const QString lower = language.toLower();
    QString base = website;
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base + QLatin1Char('/') + (known.contains(lower) ? lower : QStringLiteral("en")) +
           QStringLiteral("/apps");
}

void SettingsView::setThemeMode(int mode) {
    // The cast to the enumeration checks nothing itself, so a position outside the three choices
    // (a selector's -1 for no selection, say) is dropped here.
    if (m_actions && mode >= 0 && mode <= 2) {
        m_actions->chooseThemeMode(static_cast<ThemeMode>(mode));
    }
}

void SettingsView::setViewMode(int mode) {
    if (m_actions && mode >= 0 && mode <= 2) {
        m_actions->chooseViewMode(static_cast<ViewMode>(mode));
    }
}

void SettingsView::setLanguage(int language) {
    // The bound is the last language offered by languageLabels(); a language placed after zhHk is
    // refused until the bound moves with it.
    if (m_actions && language >= 0 && language <= static_cast<int>(AppLanguage::zhHk)) {
        m_actions->chooseLanguage(static_cast<AppLanguage>(language));
    }
}

void SettingsView::setShareBehaviour(int behaviour) {
    if (m_actions && behaviour >= 0 && behaviour <= 1) {
        m_actions->chooseShareBehaviour(static_cast<ShareBehaviour>(behaviour));
    }
}

// The first row is present even without a run or a catalogue (its label is then empty), so the
// team at place i in the list is at position i + 1. workspaceIndex() and setDefaultWorkspace()
// both rely on this offset.
QVariantList SettingsView::workspaceChoices() const {
    QVariantList choices;
    choices << QVariantMap{{QStringLiteral("id"), QString()},
                           {QStringLiteral("label"), texts() ? texts()->workspaceMyLinks() : QString()}};
    if (!reads()) {
        return choices;
    }
    for (const WorkspaceEntity& workspace : m_state->workspaces()->items()) {
        const QString name = workspace.name.value_or(QString());
        // A team without a name, or with an empty one, is shown by its id, so no row of a team
        // with an id is blank.
        choices << QVariantMap{{QStringLiteral("id"), workspace.id},
                               {QStringLiteral("label"), name.isEmpty() ? workspace.id : name}};
    }
    return choices;
}

// Derived from workspaceChoices() so that labels and choices keep the same length and order; a
// position in one is valid in the other.
QStringList SettingsView::workspaceLabels() const {
    QStringList labels;
    for (const QVariant& choice : workspaceChoices()) {
        labels << choice.toMap().value(QStringLiteral("label")).toString();
    }
    return labels;
}

// The enumeration's numeric value is the position, here and in the three getters for view mode,
// theme and language, so a selector must list its options in the enumeration's order. Without a
// run, sharing and view mode answer 1, theme and language 0.
int SettingsView::shareBehaviourIndex() const {
    return reads() ? static_cast<int>(m_state->shareBehaviour()->behaviour()) : 1;
}

int SettingsView::viewModeIndex() const {
    return reads() ? static_cast<int>(m_state->viewMode()->mode()) : 1;
}

int SettingsView::themeModeIndex() const {
    return reads() ? static_cast<int>(m_state->themeMode()->themeMode()) : 0;
}

int SettingsView::languageIndex() const {
    return reads() ? static_cast<int>(m_state->appLanguage()->language()) : 0;
}

// Finds the stored workspace among the teams loaded now: the second team (i = 1) gives 2. A stored
// id that no loaded team has gives 0, the first row, and the stored preference is left as it is.
int SettingsView::workspaceIndex() const {
    if (!reads()) {
        return 0;
    }
    const QString stored = m_state->defaultSaveWorkspace()->workspaceIdText();
    const QList<WorkspaceEntity> teams = m_state->workspaces()->items();
    for (int i = 0; i < teams.size(); ++i) {
        if (!stored.isEmpty() && teams[i].id == stored) {
            return i + 1;
        }
    }
    return 0;
}

bool SettingsView::showsDefaultWorkspace() const {
    return reads() && !m_state->session()->isGuest() && m_state->workspaces()->hasValue();
}

void SettingsView::setDefaultWorkspace(int index) {
    const QVariantList choices = workspaceChoices();
    // Without a run the list still has its first row, so index 0 would pass the range check;
    // reads() is what keeps the state from being used then.
    if (!reads() || index < 0 || index >= choices.size()) {
        return;
    }
    const QString id = choices[index].toMap().value(QStringLiteral("id")).toString();
    // The first row's empty id is stored as no workspace at all, which workspaceIndex() shows as
    // position 0 again.
    m_state->defaultSaveWorkspace()->setWorkspaceId(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

int SettingsView::sortIndex() const {
    if (!reads()) {
        return 0;
    }
    // The filter bar's catalogue: both selectors offer the same orders in the same places.
    return FilterRules::sortIndex(m_state->linkSort());
}

void SettingsView::setSortIndex(int index) {
    if (reads()) {
        FilterRules::chooseSort(m_state->linkSort(), index);
    }
}

QStringList SettingsView::sortLabels() const {
    return texts() ? FilterRules::sortLabels(texts()) : QStringList();
}

// The order must be that of AppLanguage, since languageIndex() and setLanguage() convert between
// position and enumeration by a plain cast. The first six labels follow the interface language;
// the other six are fixed and read the same in every locale.
QStringList SettingsView::languageLabels() const {
    const AppLocalizations* catalogue = texts();
    if (!catalogue) {
        return {};
    }
    return {catalogue->languageSystem(),
            catalogue->languageEnglish(),
            catalogue->languageGerman(),
            catalogue->languageFrench(),
            catalogue->languageItalian(),
            catalogue->languageSpanish(),
            QStringLiteral("Português (Portugal)"),
            QStringLiteral("ไทย"),
            QStringLiteral("Bahasa Melayu"),
            QStringLiteral("Tiếng Việt"),
            QStringLiteral("简体中文"),
            QStringLiteral("繁體中文（香港）")};
}

void SettingsView::setFontScale(double scale) {
    if (m_actions) {
        m_actions->setFontScale(scale);
    }
}

void SettingsView::switchAiProcessingOn() {
    if (m_actions) {
        m_actions->switchAiProcessingOn();
    }
}

void SettingsView::switchAiProcessingOff() {
    if (m_actions) {
        m_actions->switchAiProcessingOff();
    }
}

void SettingsView::setProcessPrivate(bool on) {
    if (m_actions) {
        m_actions->setProcessPrivate(on);
    }
}

void SettingsView::setDefaultLinksPrivate(bool on) {
    if (m_actions) {
        m_actions->setDefaultLinksPrivate(on);
    }
}

void SettingsView::setDefaultFilesPrivate(bool on) {
    if (m_actions) {
        m_actions->setDefaultFilesPrivate(on);
    }
}

void SettingsView::setListTranslated(bool on) {
    if (m_actions) {
        m_actions->setListTranslated(on);
    }
}

void SettingsView::refreshBackendVersion() {
    if (m_actions) {
        m_actions->refreshBackendVersion();
    }
}

// Keeps only the language part of the locale's name, whichever separator it uses: "zh_HK" and
// "zh-HK" both give "zh". Without a catalogue the result is empty.
QString SettingsView::interfaceLanguage() const {
    const QString name = texts() ? texts()->localeName() : QString();
    return name.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
}

void SettingsView::openReleaseNotes() {
    // Asked before the address is built, so nothing happens where the actions cannot open pages.
    if (!m_actions || !m_actions->opensPages()) {
        return;
    }
    // The same page the update banner opens.
    m_actions->openPage(releaseNotesUri(BuildSettings::compiled().webSiteUrl, interfaceLanguage()));
}

void SettingsView::shareApp(const QRectF& anchor) {
    const AppLocalizations* catalogue = texts();
    if (!catalogue || !m_actions || !m_actions->sharesTexts()) {
        return;
    }
    // An interface language without its own page, such as "zh", leads to the English page, while
    // the message around the link stays in the interface language.
    const QString page = shareAppPageUri(BuildSettings::compiled().webSiteUrl, interfaceLanguage());
    // A button not laid out yet has no box to open beside.
    const std::optional<QRectF> beside = anchor.isValid() ? std::optional<QRectF>(anchor) : std::nullopt;
    m_actions->shareText(catalogue->settingsShareAppMessage(page), catalogue->settingsShareApp(), beside);
}

} // namespace qn
