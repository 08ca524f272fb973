import QtQuick
import Quorvelin

// A further tag of a card: the tag colours, medium weight.
TagBadgeShape {
    property string label

    objectName: "normalTagBadge"
    color: Theme.appColors.tagBackground
    text: label
    textColor: Theme.appColors.tagForeground
    textWeight: Font.Medium
    accessibleName: L10n.localizations.tagBadgeSemanticLabel(label)
}
