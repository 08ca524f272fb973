/*
 * Turns each action of the settings screen into a task on the shared scope, so the caller returns
 * without waiting for the outcome. Actions with one step hand over the collaborator's own task,
 * while those with several steps or shared services go through the coroutines at the top. Those
 * coroutines hold guarded pointers or shared ownership, because collaborators may disappear while
 * a step is waiting. An action whose collaborator is absent does nothing or leaves out that step.
 */
#include "state/settings/settings_actions.h"

#include "core/utils/task_scope.h"
#include "services/launcher/url_launcher.h"
#include "services/share/share_sheet.h"
#include "state/editor/ai_consent_gate.h"
#include "state/settings/display_preference_choice.h"
#include "state/home/link_list_model.h"
#include "state/settings/preference_notifiers.h"
#include "state/settings/settings.h"
#include "state/sync_status/sync_trigger_notifier.h"
#include "state/settings/user_settings_notifier.h"

namespace qn {

namespace {

QCoro::Task<> settingsActionsConsentThenOn(QPointer<AiConsentGate> gate,
                                           QPointer<UserSettingsNotifier> settings) {
    if (!gate) {
        co_return;
    }
    // The gate stores the answer, a refusal included.
    const bool granted = co_await gate->ask();
    // A refusal leaves automatic processing as it was. The settings pointer is tested here, after
    // the wait, because the question can stay open for long.
    if (granted && settings) {
        co_await settings->updateAutoProcess(true);
    }
}

// Consent is withdrawn first, then automatic processing, then private processing. Each step is
// awaited before the next begins, so a throw ends the sequence there, and the settings pointer is
// tested again after each wait.
QCoro::Task<> settingsActionsAiOff(QPointer<AiConsentNotifier> consent,
                                   QPointer<UserSettingsNotifier> settings) {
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

QCoro::Task<> settingsActionsListTextMode(QPointer<UserSettingsNotifier> settings, QPointer<SyncActions> sync,
                                          QPointer<LinkListModel> list, bool translated) {
    if (settings) {
        co_await settings->updateListTextMode(translated ? QStringLiteral("translated")
                                                         : QStringLiteral("original"));
    }
    // Turning to the original texts needs no sync, so that path goes straight to the reload.
    if (translated && sync) {
        co_await sync->triggerFullSync();
    }
    // The reload comes last so that the list is read again after the mode has been stored and the
    // sync awaited.
    if (list) {
        list->reload();
    }
}

// The parameters are taken by value so that the coroutine owns them: the launcher and the address
// must last until the call completes, after openPage has returned.
QCoro::Task<> settingsActionsOpenUrl(std::shared_ptr<UrlLauncher> launcher, QUrl url) {
    co_await launcher->openUrl(std::move(url));
}

QCoro::Task<> settingsActionsShareText(std::shared_ptr<ShareSheet> sheet, QString text, QString subject,
                                       std::optional<QRectF> anchor) {
    co_await sheet->shareText(std::move(text), std::move(subject), anchor);
}

} // namespace

// The plain pointers are not owned and are later tested for null alone, so the objects behind them
// must still exist whenever an action is called.
SettingsActions::SettingsActions(SettingsActionsDeps deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)) {}

void SettingsActions::spawn(QCoro::Task<> task, const QString& what) {
    if (m_deps.tasks) {
        m_deps.tasks->spawn(std::move(task), QStringLiteral("SettingsScreen"), what);
    }
}

void SettingsActions::chooseThemeMode(ThemeMode mode) {
    if (m_deps.themeMode && m_deps.userSettings) {
        // The qualifier is needed because this method hides the free function of the same name.
        // Both holders are required, as the choice goes to the device and to the synchronised
        // settings.
        spawn(qn::chooseThemeMode(*m_deps.themeMode, *m_deps.userSettings, mode),
              QStringLiteral("the theme"));
    }
}

void SettingsActions::chooseViewMode(ViewMode mode) {
    if (m_deps.viewMode && m_deps.userSettings) {
        spawn(qn::chooseViewMode(*m_deps.viewMode, *m_deps.userSettings, mode),
              QStringLiteral("the view mode"));
    }
}

void SettingsActions::chooseLanguage(AppLanguage language) {
    if (m_deps.language && m_deps.userSettings) {
        spawn(chooseAppLanguage(*m_deps.language, *m_deps.userSettings, language),
              QStringLiteral("the language"));
    }
}

void SettingsActions::chooseShareBehaviour(ShareBehaviour behaviour) {
    if (m_deps.shareBehaviour) {
        spawn(m_deps.shareBehaviour->setBehaviour(behaviour), QStringLiteral("the share behaviour"));
    }
}

void SettingsActions::setFontScale(double scale) {
    if (m_deps.fontSize) {
        spawn(m_deps.fontSize->setFontSizeScale(scale), QStringLiteral("the text size"));
    }
}

// No test is needed here: the coroutine ends before changing anything when the gate is absent.
void SettingsActions::switchAiProcessingOn() {
    spawn(settingsActionsConsentThenOn(m_deps.consentGate, m_deps.userSettings),
          QStringLiteral("the AI consent"));
}

// Without a consent holder, the two processing settings are still switched off.
void SettingsActions::switchAiProcessingOff() {
    spawn(settingsActionsAiOff(m_deps.consent, m_deps.userSettings), QStringLiteral("AI processing off"));
}

void SettingsActions::setProcessPrivate(bool on) {
    if (m_deps.userSettings) {
        spawn(m_deps.userSettings->updateProcessPrivateEnabled(on), QStringLiteral("AI on private items"));
    }
}

void SettingsActions::setDefaultLinksPrivate(bool on) {
    if (m_deps.userSettings) {
        spawn(m_deps.userSettings->updateDefaultLinksPrivate(on), QStringLiteral("new links private"));
    }
}

void SettingsActions::setDefaultFilesPrivate(bool on) {
    if (m_deps.userSettings) {
        spawn(m_deps.userSettings->updateDefaultFilesPrivate(on), QStringLiteral("new files private"));
    }
}

void SettingsActions::setListTranslated(bool translated) {
    spawn(settingsActionsListTextMode(m_deps.userSettings, m_deps.sync, m_deps.linkList, translated),
          QStringLiteral("the list text mode"));
}

void SettingsActions::refreshBackendVersion() {
    if (m_deps.settings) {
        // Settings itself ends the request early when it has no record or the record says offline.
        spawn(m_deps.settings->refreshBackendVersion(), QStringLiteral("the backend version"));
    }
}

void SettingsActions::openPage(const QUrl& url) {
    if (m_deps.launcher) {
        spawn(settingsActionsOpenUrl(m_deps.launcher, url), QStringLiteral("the release notes"));
    }
}

// Text and subject are copied into the coroutine, since the caller's references may end before the
// sheet closes.
void SettingsActions::shareText(const QString& text, const QString& subject, std::optional<QRectF> anchor) {
    if (m_deps.sheet) {
        spawn(settingsActionsShareText(m_deps.sheet, text, subject, anchor),
              QStringLiteral("sharing the application"));
    }
}

} // namespace qn
