import QtQuick
import QtQuick.Controls
import Quorvelin

// A section caption: monospace, small, spaced, muted.
Label {
    font.family: "JetBrains Mono"
    font.pixelSize: 10
    font.weight: Font.DemiBold
    font.letterSpacing: 2
    color: Theme.appColors.mutedText
    wrapMode: Text.Wrap
}
