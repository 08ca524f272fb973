import QtQuick
import Quorvelin

// The number of candidates that did not fit the single-line row: "+N", with a faint border.
TagBadgeShape {
    property int count

    objectName: "tagOverflowBadge"
    color: Theme.appColors.tagBackground
    border.width: 0.5
    border.color: Qt.rgba(Theme.appColors.tagForeground.r, Theme.appColors.tagForeground.g,
                          Theme.appColors.tagForeground.b, 0.3)
    text: "+" + count
    textColor: Theme.appColors.tagForeground
    textWeight: Font.DemiBold
    accessibleName: count + " more tags"
}
