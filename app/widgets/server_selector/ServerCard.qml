import QtQuick
import Qel

// One card of the server selector: pressable, shrinking while pressed; the
// current choice wears an accent outline over an accent fade, the others
// the raised surface with the border colour.
QelPressScale {
    id: card

    property bool marked: false
    default property alias body: face.data

    pressedScale: 0.96
    implicitHeight: 64
    Accessible.role: Accessible.Button
    Accessible.checkable: true
    Accessible.checked: marked
    Accessible.onPressAction: card.tapAction()

    Rectangle {
        id: face
        anchors.fill: parent
        radius: 16
        color: ShellPalette.surfaceRaised
        border.width: 1
        border.color: card.marked ? ShellPalette.accent : ShellPalette.border

        // From transparent at the top to 20 % accent at the bottom.
        Rectangle {
            visible: card.marked
            anchors.fill: parent
            anchors.margins: 1
            radius: parent.radius - 1
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(ShellPalette.accent.r, ShellPalette.accent.g, ShellPalette.accent.b, 0) }
                GradientStop { position: 1.0; color: Qt.rgba(ShellPalette.accent.r, ShellPalette.accent.g, ShellPalette.accent.b, 0.2) }
            }
        }
    }
}
