import QtQuick
import QtQuick.Layouts
import Qel

// A sign-in page: the product's background and a column that fills the
// window, or scrolls when the window is too short for it. Items with
// Layout.fillHeight take the room that is left.
Rectangle {
    id: page

    default property alias content: column.data

    color: ShellPalette.background

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 24
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            x: 24
            y: 8
            width: scroller.width - 48
            height: Math.max(scroller.height - 24, implicitHeight)
            spacing: 0
        }
    }
}
