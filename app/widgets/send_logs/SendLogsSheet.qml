import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qel

// The send-logs sheet: a card with the body of the current phase. The
// bodies cross-fade and the card's height follows the body. While the logs
// are being sent the close button is gone and back is refused, so the
// outcome is always seen.
Item {
    id: sheet

    required property SendLogsSheetState model
    readonly property var texts: sheet.model?.texts ?? ({})
    readonly property int phase: sheet.model?.phase ?? SendLogsSheetState.Idle

    implicitWidth: 472
    implicitHeight: card.height + 16

    Rectangle {
        id: card
        objectName: "sendLogsCard"
        x: 8
        y: 8
        width: sheet.width - 16
        height: bodies.height + 32 + 24
        radius: 24
        color: ShellPalette.surface
        border.color: ShellPalette.border
        border.width: 1
        Accessible.description: sheet.model?.phaseText ?? ""

        QelCloseButton {
            objectName: "sendLogsClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 2
            iconSize: 18
            visible: sheet.phase !== SendLogsSheetState.Sending
            tapAction: () => sheet.model._close()
            Accessible.name: "Закрыть"
        }

        Item {
            id: bodies
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            anchors.topMargin: 32
            height: [idle, sending, success, cooldown, failed][sheet.phase].implicitHeight

            Behavior on height {
                enabled: MotionSwitch.animationsEnabled
                NumberAnimation { duration: 220; easing.type: Easing.OutCubic }
            }

            SendLogsBody {
                id: idle
                objectName: "sendLogsIdle"
                width: parent.width
                current: sheet.phase === SendLogsSheetState.Idle
                plateAsset: "assets/24x24/file.svg"
                title: sheet.texts.idleTitle ?? ""
                text: sheet.texts.idleText ?? ""

                Rectangle {
                    objectName: "sendLogsDescriptionFrame"
                    Layout.fillWidth: true
                    Layout.topMargin: 20
                    Layout.preferredHeight: field.lineHeight * 2 + 24
                    radius: 14
                    color: ShellPalette.surfaceRaised
                    border.color: field.activeFocus ? ShellPalette.accent : ShellPalette.border
                    border.width: 1

                    ScrollView {
                        anchors.fill: parent
                        anchors.margins: 1
                        clip: true

                        TextArea {
                            id: field
                            objectName: "sendLogsDescription"
                            readonly property real lineHeight: fontMetrics.lineSpacing
                            text: sheet.model?.description ?? ""
                            onTextChanged: {
                                if (sheet.model)
                                    sheet.model.description = text
                            }
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            placeholderText: sheet.texts.descriptionHint ?? ""
                            placeholderTextColor: ShellPalette.textMuted
                            color: ShellPalette.textPrimary
                            font.pixelSize: 15
                            topPadding: 11
                            bottomPadding: 11
                            leftPadding: 14
                            rightPadding: 14
                            background: null
                            Accessible.name: placeholderText

                            FontMetrics {
                                id: fontMetrics
                                font: field.font
                            }
                        }
                    }
                }

                QelPrimaryButton {
                    objectName: "sendLogsSend"
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    text: sheet.texts.send ?? ""
                    action: () => {
                        field.focus = false
                        sheet.model._send()
                    }
                }
            }

            SendLogsBody {
                id: sending
                objectName: "sendLogsSending"
                width: parent.width
                current: sheet.phase === SendLogsSheetState.Sending
                title: sheet.texts.sendingTitle ?? ""
                text: sheet.texts.sendingText ?? ""

                QelSpinner {
                    parent: sending.plate
                    anchors.centerIn: parent
                    size: 44
                    Accessible.name: "Загрузка"
                }
            }

            SendLogsBody {
                id: success
                objectName: "sendLogsSuccess"
                width: parent.width
                current: sheet.phase === SendLogsSheetState.Success
                plateAsset: "assets/24x24/check.svg"
                title: sheet.texts.successTitle ?? ""
                text: sheet.texts.successText ?? ""
            }

            SendLogsBody {
                id: cooldown
                objectName: "sendLogsCooldown"
                width: parent.width
                current: sheet.phase === SendLogsSheetState.Cooldown
                plateColor: ShellPalette.warning
                plateAsset: "assets/16x16/time-16.svg"
                title: sheet.texts.cooldownTitle ?? ""
                text: sheet.model?.message ?? ""

                QelButton {
                    objectName: "sendLogsGotIt"
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    fill: ShellPalette.surfaceRaised
                    textColor: ShellPalette.textPrimary
                    outline: ShellPalette.border
                    text: sheet.texts.gotIt ?? ""
                    action: () => sheet.model._close()
                }
            }

            SendLogsBody {
                id: failed
                objectName: "sendLogsError"
                width: parent.width
                current: sheet.phase === SendLogsSheetState.Error
                plateColor: ShellPalette.error
                plateAsset: "assets/24x24/close.svg"
                title: sheet.texts.errorTitle ?? ""
                text: sheet.model?.message ?? ""

                QelPrimaryButton {
                    objectName: "sendLogsRetry"
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    text: sheet.texts.retry ?? ""
                    action: () => sheet.model._retry()
                }
            }
        }
    }
}
