import QtQuick
import Qel

// The sign-in pages' full-width button: white with dark text, or outlined
// on the background; an icon before the label; a spinner in its place
// while `busy`, when it does not act.
QelPressScale {
    id: button

    property string text
    property string icon: ""
    property bool outlined: false
    property bool busy: false
    property var action: null

    readonly property color labelColor: outlined ? ShellPalette.textPrimary : ShellPalette.onContrast

    implicitHeight: 54
    opacity: enabled ? 1.0 : 0.4
    tapAction: busy || !enabled || typeof action !== "function" ? null : action

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: busy ? "busy" : ""
    Accessible.onPressAction: {
        if (typeof button.tapAction === "function")
            button.tapAction();
    }

    Rectangle {
        width: button.width
        height: button.height
        radius: 16
        color: button.outlined ? "transparent" : ShellPalette.contrast
        border.width: button.outlined ? 1 : 0
        border.color: Qt.rgba(1, 1, 1, 0.24)

        Row {
            anchors.centerIn: parent
            spacing: 10
            visible: !button.busy

            QelIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.icon !== ""
                asset: button.icon
                size: 20
                tint: button.labelColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                textFormat: Text.PlainText
                color: button.labelColor
                font.pixelSize: 15
                font.weight: Font.Bold
                font.letterSpacing: 0.6
            }
        }

        QelSpinner {
            objectName: button.objectName + "Spinner"
            anchors.centerIn: parent
            visible: button.busy
            size: 20
            color: button.labelColor
        }
    }
}
