import QtQuick
import Qel

// Draws the current snack bar of `SnackBars` at the bottom of the item it
// fills; lies over the routes and lets every tap through.
Item {
    id: host

    Rectangle {
        id: bar
        objectName: "snackBar"
        visible: SnackBars.shown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        height: message.implicitHeight + 28
        radius: 12
        color: ShellPalette.surfaceHigh
        border.color: ShellPalette.border
        border.width: 1

        Accessible.role: Accessible.AlertMessage
        Accessible.name: SnackBars.text

        Text {
            id: message
            objectName: "snackBarText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            text: SnackBars.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: ShellPalette.textPrimary
            font.pixelSize: 14
        }
    }
}
