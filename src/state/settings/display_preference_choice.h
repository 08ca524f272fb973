#pragma once

// The display preferences the user chooses on a screen (theme, view mode, language) are kept twice:
// on this device at once, and in the synchronised user settings, which follow the user to other
// devices. A choice sets the device's preference first (the screen changes now) and gives back the
// push of the synced setting, for the caller's task scope.

#include "state/settings/preference_types.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace qn {

class AppLanguageNotifier;
class ThemeModeNotifier;
class UserSettingsNotifier;
class ViewModeNotifier;

// The synced settings' codes: "system", "light", "dark" and "compact", "normal", "detailed"; any
// other code reads as the default ("system", "normal").
QString themeModeSettingCode(ThemeMode mode);
QString viewModeSettingCode(ViewMode mode);
ThemeMode themeModeOfSettingCode(const QString& code);
ViewMode viewModeOfSettingCode(const QString& code);
// A mode by its position (as stored on the device, or as a list offers it); any other number is
// the default.
ThemeMode themeModeAt(int position);
ViewMode viewModeAt(int position);

QCoro::Task<> chooseThemeMode(ThemeModeNotifier& local, UserSettingsNotifier& synced, ThemeMode mode);
QCoro::Task<> chooseViewMode(ViewModeNotifier& local, UserSettingsNotifier& synced, ViewMode mode);
QCoro::Task<> chooseAppLanguage(AppLanguageNotifier& local, UserSettingsNotifier& synced, AppLanguage language);

} // namespace qn
