import QtQuick
import Quorvelin

// An icon of the team and workspace screens by its short name; an unknown name (letter case
// counts) shows an empty circle.
AppIcon {
    property string lucideName

    objectName: "lucideIcon"
    iconName: CardRules.lucideIconFile(lucideName)
}
