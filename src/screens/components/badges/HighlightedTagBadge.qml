import QtQuick
import Quorvelin

// The first tag of a card: primary background, the label semi-bold on-primary.
TagBadgeShape {
    property string label

    objectName: "highlightedTagBadge"
    color: Theme.colors.primary
    text: label
    textColor: Theme.colors.onPrimary
    textWeight: Font.DemiBold
    accessibleName: L10n.localizations.tagBadgeSemanticLabel(label)
}
