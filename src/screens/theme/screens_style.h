#pragma once

namespace qn {

// The Qt Quick Controls style of our own ("Quorvelin.Style", over the Basic style for the controls
// it does not draw). Qt reads the choice once per process, when QML first imports
// QtQuick.Controls, so this runs before any engine loads QML; later calls do nothing.
inline constexpr const char* kScreensStyle = "Quorvelin.Style";
void selectScreensStyle();

} // namespace qn
