import QtQuick
import Qel

// The kit's full-width button: a rounded fill with a centred label that
// shrinks while pressed. While `busy` it shows a spinner in place of the
// label and does not act. QelPrimaryButton and QelSecondaryButton set
// the colours.
QelPressScale {
    id: button

    property string text
    property color fill: ShellPalette.accent
    property color textColor: ShellPalette.onAccent
    // A 1-px outline when not transparent.
    property color outline: "transparent"
    property bool busy: false
    property var action: null
    property real cornerRadius: 16

    implicitWidth: Math.max(label.implicitWidth + 48, 120)
    implicitHeight: 54
    opacity: enabled ? 1.0 : 0.4
    tapAction: busy || typeof action !== "function" ? null : action

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: {
        if (typeof button.tapAction === "function")
            button.tapAction();
    }

    Rectangle {
        anchors.fill: parent
        radius: button.cornerRadius
        color: button.fill
        border.color: button.outline
        border.width: button.outline.a > 0 ? 1 : 0

        Text {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 32)
            visible: !button.busy
            text: button.text
            textFormat: Text.PlainText
            color: button.textColor
            font.pixelSize: 15
            font.weight: Font.Bold
            font.letterSpacing: 0.6
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }

        QelSpinner {
            anchors.centerIn: parent
            visible: button.busy
            size: 22
            color: button.textColor
        }
    }
}
