import QtQuick
import Qel

// The card of a bottom sheet: the surface colour with a border and rounded
// top corners; the bottom corners are square, as the card stands on the
// window's edge, unless it floats clear of the edges with all its corners
// rounded. Its children lie on the card.
Rectangle {
    id: card

    property bool floating: false

    color: ShellPalette.surface
    radius: 24
    border.color: ShellPalette.border
    border.width: 1

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: card.radius
        color: card.color
        visible: !card.floating
    }
}
