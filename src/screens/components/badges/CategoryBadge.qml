import QtQuick
import Quorvelin

// The category of a card in the accent colours, 10 px, medium weight.
TagBadgeShape {
    property string name

    objectName: "categoryBadge"
    color: Theme.appColors.accentBackground
    text: name
    textColor: Theme.appColors.accentForeground
    textWeight: Font.Medium
    textSize: 10
    accessibleName: L10n.localizations.categoryBadgeSemanticLabel(name)
}
