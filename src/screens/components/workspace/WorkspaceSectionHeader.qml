import QtQuick
import Quorvelin

// A section heading of the team screens: title small, semi-bold, primary; 6 above and 2 below.
Text {
    objectName: "workspaceSectionHeader"
    textFormat: Text.PlainText
    topPadding: 6
    bottomPadding: 2
    font.family: Theme.fontFamily
    font.pixelSize: Theme.textTheme.titleSmall.font.pixelSize
    font.weight: Font.DemiBold
    color: Theme.colors.primary
    Accessible.role: Accessible.Heading
}
