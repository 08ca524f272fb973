#pragma once

// The settings screen's rows as the run's state gives them, in the window's catalogue, and their
// changes, handed to the settings' actions: made by `AppState.settingsView(screen)`; the screen
// holds it. Every row reads the run's state and writes a change straight back: the local
// preference first, then (theme, view mode, language) the synchronised settings.

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "state/settings/settings_actions.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantList>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

class AppState;

class SettingsView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppState.settingsView")
    // The window's catalogue now.
    Q_PROPERTY(qn::AppLocalizations* localizations READ texts NOTIFY changed)
    // The position of the current sort in the sort catalogue (the first when none matches).
    Q_PROPERTY(int sortIndex READ sortIndex NOTIFY changed)
    // {id, label} for the default-workspace choice: "My Links" (id "") first, then the teams.
    Q_PROPERTY(QVariantList workspaceChoices READ workspaceChoices NOTIFY changed)
    Q_PROPERTY(int workspaceIndex READ workspaceIndex NOTIFY changed)
    // The workspace list has data and the user is not the guest.
    Q_PROPERTY(bool showsDefaultWorkspace READ showsDefaultWorkspace NOTIFY changed)
    Q_PROPERTY(QStringList workspaceLabels READ workspaceLabels NOTIFY changed)
    // The preferences' positions.
    Q_PROPERTY(int shareBehaviourIndex READ shareBehaviourIndex NOTIFY changed)
    Q_PROPERTY(int viewModeIndex READ viewModeIndex NOTIFY changed)
    Q_PROPERTY(int themeModeIndex READ themeModeIndex NOTIFY changed)
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)

public:
    // Reads the run's state through `state`; holds the actions it is given.
    SettingsView(AppState* state, SettingsActions* actions, LocalizationScope* localization,
                 QObject* parent = nullptr);

    AppLocalizations* texts() const;
    int sortIndex() const;
    QVariantList workspaceChoices() const;
    int workspaceIndex() const;
    bool showsDefaultWorkspace() const;
    QStringList workspaceLabels() const;
    int shareBehaviourIndex() const;
    int viewModeIndex() const;
    int themeModeIndex() const;
    int languageIndex() const;

    Q_INVOKABLE void setThemeMode(int mode);
    Q_INVOKABLE void setViewMode(int mode);
    Q_INVOKABLE void setLanguage(int language);
    Q_INVOKABLE void setShareBehaviour(int behaviour);
    Q_INVOKABLE void setDefaultWorkspace(int index);
    Q_INVOKABLE void setSortIndex(int index);
    Q_INVOKABLE void setFontScale(double scale);
    // AI processing on: the run's consent question, asked again; Accept also turns automatic
    // processing on.
    Q_INVOKABLE void switchAiProcessingOn();
    // AI processing off: consent denied, automatic and private processing off, in that order.
    Q_INVOKABLE void switchAiProcessingOff();
    Q_INVOKABLE void setProcessPrivate(bool on);
    Q_INVOKABLE void setDefaultLinksPrivate(bool on);
    Q_INVOKABLE void setDefaultFilesPrivate(bool on);
    // Stores the list text mode; switched on, a full sync follows; the lists reload.
    Q_INVOKABLE void setListTranslated(bool on);
    Q_INVOKABLE void refreshBackendVersion();
    Q_INVOKABLE void openReleaseNotes();
    // Shares the invitation under its subject, the sheet opened beside the button's box on screen
    // (an empty box: beside nothing).
    Q_INVOKABLE void shareApp(const QRectF& anchor = QRectF());

    // The sort catalogue's labels, in order.
    Q_INVOKABLE QStringList sortLabels() const;
    // The twelve selectable languages' labels, in order.
    Q_INVOKABLE QStringList languageLabels() const;

    // "system", "light", "dark" / "compact", "normal", "detailed" by position.
    static QString themeModeCode(int mode);
    static QString viewModeCode(int mode);
    // "system", "zh_HK" or the language's own code.
    static QString languageCode(int language);
    // The scale as a whole percentage, truncated: 1.2 gives "120%".
    Q_INVOKABLE static QString fontScaleLabel(double scale);
    // The website's "<language>/apps" page; languages other than en, de, fr, it, es use "en".
    static QString shareAppPageUri(const QString& website, const QString& language);
    // The environment row's colour: the primary colour for exactly "production".
    Q_INVOKABLE static bool isProductionEnvironment(const QString& environment) {
        return environment == QLatin1String("production");
    }

signals:
    void changed();

private:
    QString interfaceLanguage() const;
    // Whether the run is still there to read (it goes before the screens holding its state).
    bool reads() const;

    QPointer<AppState> m_state;
    QPointer<SettingsActions> m_actions;
    QPointer<LocalizationScope> m_localization;
};

} // namespace qn
