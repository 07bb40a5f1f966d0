import QtQuick
import QtQuick.Layouts
import Qel

// Asks what closing the window does; each button closes the dialog with its
// choice and whether it is to be remembered.
Rectangle {
    id: dialog
    objectName: "closeDialog"

    required property CloseDialogModel model
    property Route route

    implicitWidth: Math.min(400, (Window.window ? Window.window.width : 472) - 48)
    implicitHeight: content.implicitHeight + 48
    radius: 24
    color: ShellPalette.surface
    border.color: ShellPalette.border
    border.width: 1

    // Taps on the card are not taps on the barrier.
    MouseArea {
        anchors.fill: parent
    }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        spacing: 0

        Text {
            objectName: "closeDialogTitle"
            Layout.fillWidth: true
            text: dialog.model?.title ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: ShellPalette.textPrimary
            font.pixelSize: 20
            font.weight: Font.Bold
        }

        Text {
            objectName: "closeDialogText"
            Layout.fillWidth: true
            Layout.topMargin: 10
            text: dialog.model?.text ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: ShellPalette.textSecondary
            font.pixelSize: 15
            lineHeight: 1.2
        }

        Item {
            id: rememberRow
            objectName: "rememberRow"
            Layout.fillWidth: true
            Layout.topMargin: 16
            visible: dialog.model?.rememberOffered ?? false
            implicitHeight: 40
            Accessible.role: Accessible.CheckBox
            Accessible.name: dialog.model?.rememberLabel ?? ""
            Accessible.checkable: true
            Accessible.checked: dialog.model?.remember ?? false
            Accessible.onToggleAction: dialog.model.toggleRemember()
            Accessible.onPressAction: dialog.model.toggleRemember()

            Rectangle {
                id: box
                objectName: "rememberBox"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                radius: 6
                readonly property bool ticked: dialog.model?.remember ?? false
                color: ticked ? ShellPalette.accent : "transparent"
                border.color: ticked ? ShellPalette.accent : ShellPalette.textMuted
                border.width: 2
                Behavior on color {
                    enabled: MotionSwitch.animationsEnabled
                    ColorAnimation { duration: 120 }
                }

                QelIcon {
                    objectName: "rememberTick"
                    anchors.centerIn: parent
                    asset: "assets/24x24/check.svg"
                    size: 16
                    tint: ShellPalette.onAccent
                    opacity: box.ticked ? 1 : 0
                    Behavior on opacity {
                        enabled: MotionSwitch.animationsEnabled
                        NumberAnimation { duration: 120 }
                    }
                }
            }

            Text {
                anchors.left: box.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: dialog.model?.rememberLabel ?? ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: ShellPalette.textPrimary
                font.pixelSize: 15
            }

            TapHandler {
                onTapped: dialog.model.toggleRemember()
            }
        }

        QelPrimaryButton {
            objectName: "trayButton"
            Layout.fillWidth: true
            Layout.topMargin: 20
            text: dialog.model?.trayLabel ?? ""
            action: () => dialog.route?.close(dialog.model.choice("tray"))
        }

        QelSecondaryButton {
            objectName: "quitButton"
            Layout.fillWidth: true
            Layout.topMargin: 10
            text: dialog.model?.quitLabel ?? ""
            action: () => dialog.route?.close(dialog.model.choice("quit"))
        }
    }
}
