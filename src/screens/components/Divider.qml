import QtQuick
import Quorvelin

// A hairline between sections: outline variant, 1 px thick, taking 1 px of space.
Rectangle {
    implicitWidth: 1
    implicitHeight: 1
    color: Theme.colors.outlineVariant
}
