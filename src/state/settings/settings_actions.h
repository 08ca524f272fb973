#pragma once

// What the settings screen changes, each a step of its own on the run's task scope: a display
// preference (on this device first, then in the synchronised settings), the share behaviour, the
// text size, AI processing and its consent, the privacy defaults, the list text mode (a full sync
// when it turns to translations), the backend's version, opening a page and sharing a text.

#include "state/settings/preference_types.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qn {

class AiConsentGate;
class AiConsentNotifier;
class AppLanguageNotifier;
class FontSizeNotifier;
class LinkListModel;
class Settings;
class ShareBehaviourNotifier;
class ShareSheet;
class SyncActions;
class TaskScope;
class ThemeModeNotifier;
class UrlLauncher;
class UserSettingsNotifier;
class ViewModeNotifier;

struct SettingsActionsDeps {
    ThemeModeNotifier* themeMode = nullptr;
    ViewModeNotifier* viewMode = nullptr;
    AppLanguageNotifier* language = nullptr;
    UserSettingsNotifier* userSettings = nullptr;
    ShareBehaviourNotifier* shareBehaviour = nullptr;
    FontSizeNotifier* fontSize = nullptr;
    AiConsentGate* consentGate = nullptr;
    AiConsentNotifier* consent = nullptr;
    SyncActions* sync = nullptr;
    LinkListModel* linkList = nullptr;
    Settings* settings = nullptr;
    // None: pages are not opened.
    std::shared_ptr<UrlLauncher> launcher;
    std::shared_ptr<ShareSheet> sheet;
    std::shared_ptr<TaskScope> tasks;
};

class SettingsActions : public QObject {
    Q_OBJECT

public:
    explicit SettingsActions(SettingsActionsDeps deps, QObject* parent = nullptr);

    void chooseThemeMode(ThemeMode mode);
    void chooseViewMode(ViewMode mode);
    void chooseLanguage(AppLanguage language);
    void chooseShareBehaviour(ShareBehaviour behaviour);
    void setFontScale(double scale);
    // The run's consent question, asked again; Accept also turns automatic processing on.
    void switchAiProcessingOn();
    // Consent denied, automatic and private processing off, in that order.
    void switchAiProcessingOff();
    void setProcessPrivate(bool on);
    void setDefaultLinksPrivate(bool on);
    void setDefaultFilesPrivate(bool on);
    // Stores the list text mode; switched to translations, a full sync follows; the list reloads.
    void setListTranslated(bool translated);
    void refreshBackendVersion();
    // Whether pages can be opened at all.
    bool opensPages() const { return m_deps.launcher != nullptr; }
    void openPage(const QUrl& url);
    // Whether texts can be shared at all.
    bool sharesTexts() const { return m_deps.sheet != nullptr; }
    // Opens the sheet beside the box on screen (none: beside nothing).
    void shareText(const QString& text, const QString& subject, std::optional<QRectF> anchor);

private:
    void spawn(QCoro::Task<> task, const QString& what);

    SettingsActionsDeps m_deps;
};

} // namespace qn
