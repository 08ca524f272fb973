import QtQuick
import QtQuick.Controls
import Quorvelin

// A settings section's title: small, bold, in the primary colour.
Label {
    topPadding: 16
    bottomPadding: 4
    leftPadding: 16
    rightPadding: 16
    color: Theme.colors.primary
    font.family: Theme.textTheme.titleSmall.font.family
    font.pixelSize: Theme.textTheme.titleSmall.font.pixelSize
    font.weight: Font.Bold
    wrapMode: Text.Wrap
}
