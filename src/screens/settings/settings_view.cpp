#include "screens/settings/settings_view.h"

#include "state/display_preference_choice.h"

#include "core/config/build_settings.h"
#include "core/utils/task_scope.h"
#include "screens/filter/filter_rules.h"
#include "services/share/share_sheet.h"
#include "services/launcher/url_launcher.h"
#include "shell/app_services.h"
#include "state/sync_trigger_notifier.h"

#include <QUrl>

#include <cmath>

#include <array>

namespace qn {

namespace {

QCoro::Task<> switchOnAfterConsent(QPointer<AiConsentGate> gate, QPointer<UserSettingsNotifier> settings) {
    if (!gate) {
        co_return;
    }
    // The gate stores the answer, a refusal included.
    const bool granted = co_await gate->ask();
    if (granted && settings) {
        co_await settings->updateAutoProcess(true);
    }
}

QCoro::Task<> switchOff(QPointer<AiConsentNotifier> consent, QPointer<UserSettingsNotifier> settings) {
    if (consent) {
        co_await consent->deny();
    }
    if (settings) {
        co_await settings->updateAutoProcess(false);
    }
    if (settings) {
        co_await settings->updateProcessPrivateEnabled(false);
    }
}

QCoro::Task<> listTextMode(QPointer<UserSettingsNotifier> settings, SyncActions* sync,
                           QPointer<LinkListModel> list, bool translated) {
    if (settings) {
        co_await settings->updateListTextMode(translated ? QStringLiteral("translated") : QStringLiteral("original"));
    }
    if (translated && sync) {
        co_await sync->triggerFullSync();
    }
    if (list) {
        list->reload();
    }
}

QCoro::Task<> openUrl(std::shared_ptr<UrlLauncher> launcher, QUrl url) {
    co_await launcher->openUrl(std::move(url));
}

QCoro::Task<> settingsViewShareText(std::shared_ptr<ShareSheet> sheet, QString text, QString subject,
                                    std::optional<QRectF> anchor) {
    co_await sheet->shareText(std::move(text), std::move(subject), anchor);
}

} // namespace

void SettingsView::runChanged() {
    AppState* state = appState();
    if (state && state->services()) {
        connect(state->linkSort(), &LinkSortNotifier::sortChanged, this, &SettingsView::changed, Qt::UniqueConnection);
        connect(state->workspaces(), &EntityListModelBase::stateChanged, this, &SettingsView::changed,
                Qt::UniqueConnection);
        connect(state->defaultSaveWorkspace(), &DefaultSaveWorkspaceNotifier::workspaceIdChanged, this,
                &SettingsView::changed, Qt::UniqueConnection);
        connect(state->session(), &SessionScope::userIdChanged, this, &SettingsView::changed, Qt::UniqueConnection);
        connect(state->shareBehaviour(), &ShareBehaviourNotifier::behaviourChanged, this, &SettingsView::changed,
                Qt::UniqueConnection);
        connect(state->viewMode(), &ViewModeNotifier::modeChanged, this, &SettingsView::changed, Qt::UniqueConnection);
        connect(state->themeMode(), &ThemeModeNotifier::themeModeChanged, this, &SettingsView::changed,
                Qt::UniqueConnection);
        connect(state->appLanguage(), &AppLanguageNotifier::languageChanged, this, &SettingsView::changed,
                Qt::UniqueConnection);
    }
    emit changed();
}

void SettingsView::spawn(QCoro::Task<> task, const QString& what) {
    AppServices* run = services();
    if (run) {
        run->tasks()->spawn(std::move(task), QStringLiteral("SettingsScreen"), what);
    }
}

QString SettingsView::themeModeCode(int mode) {
    return themeModeSettingCode(mode >= 0 && mode < 3 ? static_cast<ThemeMode>(mode) : ThemeMode::system);
}

QString SettingsView::viewModeCode(int mode) {
    return viewModeSettingCode(mode >= 0 && mode < 3 ? static_cast<ViewMode>(mode) : ViewMode::normal);
}

QString SettingsView::languageCode(int language) {
    const auto value = static_cast<AppLanguage>(language);
    return appLanguageCode(value).value_or(QStringLiteral("system"));
}

QString SettingsView::fontScaleLabel(double scale) {
    // A tenth's step is not exact in binary: round away the representation error first.
    const double percent = std::round(scale * 100 * 1000) / 1000;
    return QString::number(static_cast<int>(std::trunc(percent))) + QLatin1Char('%');
}

QString SettingsView::shareAppPageUri(const QString& website, const QString& language) {
    static const QStringList known = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"),
                                      QStringLiteral("it"), QStringLiteral("es")};
    const QString lower = language.toLower();
    QString base = website;
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base + QLatin1Char('/') + (known.contains(lower) ? lower : QStringLiteral("en")) + QStringLiteral("/apps");
}

void SettingsView::setThemeMode(int mode) {
    AppState* state = appState();
    if (!state || !state->services() || mode < 0 || mode > 2) {
        return;
    }
    spawn(chooseThemeMode(*state->themeMode(), *state->userSettings(), static_cast<ThemeMode>(mode)),
          QStringLiteral("the theme"));
}

void SettingsView::setViewMode(int mode) {
    AppState* state = appState();
    if (!state || !state->services() || mode < 0 || mode > 2) {
        return;
    }
    spawn(chooseViewMode(*state->viewMode(), *state->userSettings(), static_cast<ViewMode>(mode)),
          QStringLiteral("the view mode"));
}

void SettingsView::setLanguage(int language) {
    AppState* state = appState();
    if (!state || !state->services() || language < 0 || language > static_cast<int>(AppLanguage::zhHk)) {
        return;
    }
    spawn(chooseAppLanguage(*state->appLanguage(), *state->userSettings(), static_cast<AppLanguage>(language)),
          QStringLiteral("the language"));
}

void SettingsView::setShareBehaviour(int behaviour) {
    AppState* state = appState();
    if (!state || !state->services() || behaviour < 0 || behaviour > 1) {
        return;
    }
    spawn(state->shareBehaviour()->setBehaviour(static_cast<ShareBehaviour>(behaviour)),
          QStringLiteral("the share behaviour"));
}

QVariantList SettingsView::workspaceChoices() const {
    QVariantList choices;
    choices << QVariantMap{{QStringLiteral("id"), QString()},
                           {QStringLiteral("label"), m_localizations ? m_localizations->workspaceMyLinks() : QString()}};
    const AppState* state = appState();
    if (!state || !state->services()) {
        return choices;
    }
    for (const WorkspaceEntity& workspace : state->workspaces()->items()) {
        const QString name = workspace.name.value_or(QString());
        choices << QVariantMap{{QStringLiteral("id"), workspace.id},
                               {QStringLiteral("label"), name.isEmpty() ? workspace.id : name}};
    }
    return choices;
}

QStringList SettingsView::workspaceLabels() const {
    QStringList labels;
    for (const QVariant& choice : workspaceChoices()) {
        labels << choice.toMap().value(QStringLiteral("label")).toString();
    }
    return labels;
}

int SettingsView::shareBehaviourIndex() const {
    const AppState* state = appState();
    return state && state->services() ? static_cast<int>(state->shareBehaviour()->behaviour()) : 1;
}

int SettingsView::viewModeIndex() const {
    const AppState* state = appState();
    return state && state->services() ? static_cast<int>(state->viewMode()->mode()) : 1;
}

int SettingsView::themeModeIndex() const {
    const AppState* state = appState();
    return state && state->services() ? static_cast<int>(state->themeMode()->themeMode()) : 0;
}

int SettingsView::languageIndex() const {
    const AppState* state = appState();
    return state && state->services() ? static_cast<int>(state->appLanguage()->language()) : 0;
}

int SettingsView::workspaceIndex() const {
    const AppState* state = appState();
    if (!state || !state->services()) {
        return 0;
    }
    const QString stored = state->defaultSaveWorkspace()->workspaceIdText();
    const QList<WorkspaceEntity> teams = state->workspaces()->items();
    for (int i = 0; i < teams.size(); ++i) {
        if (!stored.isEmpty() && teams[i].id == stored) {
            return i + 1;
        }
    }
    return 0;
}

bool SettingsView::showsDefaultWorkspace() const {
    const AppState* state = appState();
    return state && state->services() && !state->session()->isGuest() && state->workspaces()->hasValue();
}

void SettingsView::setDefaultWorkspace(int index) {
    AppState* state = appState();
    const QVariantList choices = workspaceChoices();
    if (!state || !state->services() || index < 0 || index >= choices.size()) {
        return;
    }
    const QString id = choices[index].toMap().value(QStringLiteral("id")).toString();
    state->defaultSaveWorkspace()->setWorkspaceId(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

int SettingsView::sortIndex() const {
    const AppState* state = appState();
    if (!state || !state->services()) {
        return 0;
    }
    // The filter bar's catalogue: both selectors offer the same orders in the same places.
    return FilterRules::sortIndex(state->linkSort());
}

void SettingsView::setSortIndex(int index) {
    AppState* state = appState();
    if (!state || !state->services()) {
        return;
    }
    FilterRules::chooseSort(state->linkSort(), index);
}

QStringList SettingsView::sortLabels() const {
    if (!m_localizations) {
        return {};
    }
    return FilterRules::sortLabels(m_localizations);
}

QStringList SettingsView::languageLabels() const {
    if (!m_localizations) {
        return {};
    }
    return {m_localizations->languageSystem(),
            m_localizations->languageEnglish(),
            m_localizations->languageGerman(),
            m_localizations->languageFrench(),
            m_localizations->languageItalian(),
            m_localizations->languageSpanish(),
            QStringLiteral("Português (Portugal)"),
            QStringLiteral("ไทย"),
            QStringLiteral("Bahasa Melayu"),
            QStringLiteral("Tiếng Việt"),
            QStringLiteral("简体中文"),
            QStringLiteral("繁體中文（香港）")};
}

void SettingsView::setFontScale(double scale) {
    AppState* state = appState();
    if (state && state->services()) {
        spawn(state->fontSize()->setFontSizeScale(scale), QStringLiteral("the text size"));
    }
}

void SettingsView::switchAiProcessingOn() {
    AppState* state = appState();
    if (state && state->services()) {
        spawn(switchOnAfterConsent(state->aiConsentGate(), state->userSettings()), QStringLiteral("the AI consent"));
    }
}

void SettingsView::switchAiProcessingOff() {
    AppState* state = appState();
    if (state && state->services()) {
        spawn(switchOff(state->aiConsent(), state->userSettings()), QStringLiteral("AI processing off"));
    }
}

void SettingsView::setProcessPrivate(bool on) {
    AppState* state = appState();
    if (state && state->services()) {
        spawn(state->userSettings()->updateProcessPrivateEnabled(on), QStringLiteral("AI on private items"));
    }
}

void SettingsView::setDefaultLinksPrivate(bool on) {
    AppState* state = appState();
    if (state && state->services()) {
        spawn(state->userSettings()->updateDefaultLinksPrivate(on), QStringLiteral("new links private"));
    }
}

void SettingsView::setDefaultFilesPrivate(bool on) {
    AppState* state = appState();
    if (state && state->services()) {
        spawn(state->userSettings()->updateDefaultFilesPrivate(on), QStringLiteral("new files private"));
    }
}

void SettingsView::setListTranslated(bool on) {
    AppState* state = appState();
    if (state && state->services()) {
        spawn(listTextMode(state->userSettings(), state->services()->syncActions(), state->linkList(), on),
              QStringLiteral("the list text mode"));
    }
}

void SettingsView::refreshBackendVersion() {
    AppState* state = appState();
    if (state && state->services()) {
        spawn(state->settings()->refreshBackendVersion(), QStringLiteral("the backend version"));
    }
}

QString SettingsView::interfaceLanguage() const {
    const QString name = m_localizations ? m_localizations->localeName() : QString();
    return name.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
}

void SettingsView::openReleaseNotes() {
    AppServices* run = services();
    if (!run || !run->config().urlLauncher) {
        return;
    }
    const QString page = shareAppPageUri(BuildSettings::compiled().webSiteUrl, interfaceLanguage());
    QString notes = page;
    notes.chop(QStringLiteral("apps").size());
    spawn(openUrl(run->config().urlLauncher, QUrl(notes + QStringLiteral("release-notes"))),
          QStringLiteral("the release notes"));
}

void SettingsView::shareApp(const QRectF& anchor) {
    const AppState* state = appState();
    std::shared_ptr<ShareSheet> sheet = state ? state->shareSheet() : nullptr;
    if (!m_localizations || !sheet) {
        return;
    }
    const QString page = shareAppPageUri(BuildSettings::compiled().webSiteUrl, interfaceLanguage());
    // A button not laid out yet has no box to open beside.
    const std::optional<QRectF> beside = anchor.isValid() ? std::optional<QRectF>(anchor) : std::nullopt;
    spawn(settingsViewShareText(std::move(sheet), m_localizations->settingsShareAppMessage(page),
                                m_localizations->settingsShareApp(), beside),
          QStringLiteral("sharing the application"));
}

} // namespace qn
