import QtQuick
import Qel

// Draws the current snack bar of `SnackBars` at the bottom of the item it
// fills, or above its floor when that is higher; lies over the routes and
// lets every tap through.
Item {
    id: host

    // The bar stands above this line, and inside the item when the line is
    // too high for it.
    property real floor: height

    Rectangle {
        id: bar
        objectName: "snackBar"
        visible: SnackBars.shown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        y: Math.max(16, Math.min(host.height, host.floor) - 16 - height)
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
