import QtQuick
import QtQuick.Controls
import Qel

// A text field as the product theme draws it: an outline of 1 px in black
// with corners of 4 px, the hint in the muted colour.
TextField {
    id: field

    color: ShellPalette.textPrimary
    placeholderTextColor: ShellPalette.textMuted
    selectionColor: ShellPalette.accent
    selectedTextColor: ShellPalette.onAccent
    font.pixelSize: 15
    leftPadding: 12
    rightPadding: 12
    topPadding: 14
    bottomPadding: 14

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 48
        radius: 4
        color: "transparent"
        border.width: 1
        border.color: "black"
    }
}
