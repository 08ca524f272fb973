import QtQuick
import Quorvelin

// Placeholder cards while the list loads: a fixed column (it never scrolls) with 12 by 8 of
// padding and no gaps between the cards.
Item {
    id: list

    property int viewMode: 1
    property int count: 4

    objectName: "linkListSkeleton"
    implicitWidth: 360
    implicitHeight: column.implicitHeight + 16
    clip: true
    Accessible.ignored: true

    Column {
        id: column
        x: 12
        y: 8
        width: list.width - 24
        Repeater {
            model: list.count
            // The linter of Qt 6.4 cannot see this file's ids inside a delegate; it is made in this
            // file's context, where they resolve.
            // qmllint disable unqualified
            LinkCardSkeleton {
                width: column.width
                viewMode: list.viewMode
            }
            // qmllint enable unqualified
        }
    }
}
