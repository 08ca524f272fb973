/*
 * Translates theme and view modes to and from the text codes of the synced settings, reads them
 * from positions, and applies a user's choice to both the device and the synced settings. Input
 * that matches no mode ends at the default.
 */
#include "state/settings/display_preference_choice.h"

#include "state/settings/preference_notifiers.h"
#include "state/settings/user_settings_notifier.h"

namespace qn {

QString themeModeSettingCode(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
    case ThemeMode::system: break;
    }
    return QStringLiteral("system");
}

QString viewModeSettingCode(ViewMode mode) {
    switch (mode) {
    case ViewMode::compact: return QStringLiteral("compact");
    case ViewMode::detailed: return QStringLiteral("detailed");
    case ViewMode::normal: break;
    }
    return QStringLiteral("normal");
}

// Compares against themeModeSettingCode(), so both directions share one spelling. The match is
// exact: "Dark" reads as system.
ThemeMode themeModeOfSettingCode(const QString& code) {
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        if (code == themeModeSettingCode(mode)) {
            return mode;
        }
    }
    return ThemeMode::system;
}

ViewMode viewModeOfSettingCode(const QString& code) {
    for (const ViewMode mode : {ViewMode::compact, ViewMode::detailed}) {
        if (code == viewModeSettingCode(mode)) {
            return mode;
        }
    }
    return ViewMode::normal;
}

// The range check relies on system being the lowest enumerator and dark the highest.
ThemeMode themeModeAt(int position) {
    return position >= static_cast<int>(ThemeMode::system) && position <= static_cast<int>(ThemeMode::dark)
               ? static_cast<ThemeMode>(position)
               : ThemeMode::system;
}

// The fallback is not the lower bound: -1 gives normal, not compact.
ViewMode viewModeAt(int position) {
    return position >= static_cast<int>(ViewMode::compact) && position <= static_cast<int>(ViewMode::detailed)
               ? static_cast<ViewMode>(position)
               : ViewMode::normal;
}

// No coroutine itself: the local mode is set during the call, and the returned task is only the
// synced push.
QCoro::Task<> chooseThemeMode(ThemeModeNotifier& local, UserSettingsNotifier& synced, ThemeMode mode) {
    local.setThemeMode(mode);
    return synced.updateThemeMode(themeModeSettingCode(mode));
}

QCoro::Task<> chooseViewMode(ViewModeNotifier& local, UserSettingsNotifier& synced, ViewMode mode) {
    local.setMode(mode);
    return synced.updateViewMode(viewModeSettingCode(mode));
}

// A language without a code is pushed as "system", the same text the local notifier stores.
QCoro::Task<> chooseAppLanguage(AppLanguageNotifier& local, UserSettingsNotifier& synced, AppLanguage language) {
    local.setLanguage(language);
    return synced.updateLanguage(appLanguageCode(language).value_or(QStringLiteral("system")));
}

} // namespace qn
