import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// A section title of the filter screen: upper case with wide letter spacing.
Label {
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    Layout.topMargin: 16
    Layout.bottomMargin: 8
    font.family: Theme.fontFamily
    font.pixelSize: Theme.textTheme.labelMedium.font.pixelSize
    font.weight: Font.DemiBold
    font.capitalization: Font.AllUppercase
    font.letterSpacing: 1.2
    color: Theme.appColors.mutedText
    Accessible.role: Accessible.Heading
}
