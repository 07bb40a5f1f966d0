import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Qel

// Linking an e-mail address: the address step, then the code step with
// the six boxes of the sign-in code entry; one bottom button per step.
Item {
    id: sheet
    objectName: "emailAddSheet"

    required property EmailAddSheet model

    readonly property bool hasError: (model?.errorText ?? "") !== ""
    readonly property bool codeStep: (model?.step ?? 0) === 1

    implicitWidth: 472
    implicitHeight: Math.min(content.implicitHeight + 20 + 20, Window.height * 0.88)

    Rectangle {
        id: card
        anchors.fill: parent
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
        }

        ColumnLayout {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.topMargin: 12
            spacing: 0

            Item {
                Layout.fillWidth: true
                implicitHeight: 44

                QelPressScale {
                    objectName: "emailAddBack"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: backRow.implicitWidth + 8
                    implicitHeight: 44
                    tapAction: () => sheet.model.back()
                    Accessible.role: Accessible.Button
                    Accessible.name: "Назад"
                    Accessible.onPressAction: sheet.model.back()

                    Row {
                        id: backRow
                        height: parent.height
                        spacing: 4
                        QelIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            asset: "assets/24x24/chevron-left.svg"
                            size: 20
                            tint: ShellPalette.accent
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Назад"
                            textFormat: Text.PlainText
                            color: ShellPalette.accent
                            font.pixelSize: 15
                        }
                    }
                }
                Text {
                    objectName: "emailAddTitle"
                    anchors.centerIn: parent
                    text: "Добавление почты"
                    textFormat: Text.PlainText
                    color: ShellPalette.textPrimary
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                QelCloseButton {
                    objectName: "emailAddClose"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            Text {
                objectName: "emailAddHeading"
                Layout.fillWidth: true
                Layout.topMargin: 20
                text: sheet.codeStep ? "ВВЕДИ КОД" : "УКАЖИ ПОЧТУ"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: ShellPalette.textPrimary
                font.pixelSize: 24
                font.weight: Font.Black
            }

            Text {
                objectName: "emailAddSubtitle"
                Layout.fillWidth: true
                Layout.topMargin: 8
                visible: !sheet.codeStep
                text: "Мы отправим тебе код авторизации"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: ShellPalette.textSecondary
                font.pixelSize: 15
            }

            TextField {
                id: field
                objectName: "emailAddField"
                Layout.fillWidth: true
                Layout.topMargin: 20
                Layout.preferredHeight: 48
                visible: !sheet.codeStep
                focus: visible
                placeholderText: "Почта"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: sheet.model?.address ?? ""
                color: ShellPalette.textPrimary
                placeholderTextColor: ShellPalette.textMuted
                font.pixelSize: 15
                leftPadding: 16
                rightPadding: 16
                topPadding: 0
                bottomPadding: 0
                verticalAlignment: TextInput.AlignVCenter
                Accessible.name: "Почта"
                Accessible.description: text
                onTextEdited: sheet.model.editAddress(text)
                onAccepted: sheet.model.requestCode()
                background: Rectangle {
                    radius: 12
                    color: ShellPalette.surfaceRaised
                    border.width: 1
                    border.color: sheet.hasError ? ShellPalette.error : ShellPalette.border
                }
                Component.onCompleted: forceActiveFocus()
            }

            Text {
                objectName: "emailAddSentTo"
                Layout.fillWidth: true
                Layout.topMargin: 8
                visible: sheet.codeStep
                text: "Отправили 6-ти значный код на почту"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: ShellPalette.textSecondary
                font.pixelSize: 15
            }
            Text {
                objectName: "emailAddEmail"
                Layout.fillWidth: true
                visible: sheet.codeStep
                text: sheet.model?.email ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                color: ShellPalette.textPrimary
                font.pixelSize: 15
                font.weight: Font.Medium
            }

            CodeBoxes {
                id: boxes
                Layout.fillWidth: true
                Layout.topMargin: 20
                visible: sheet.codeStep
                entry: sheet.model?.code ?? null
                error: sheet.hasError
                hairline: true
                namePrefix: "emailAddCode"
            }

            Text {
                objectName: "emailAddError"
                Layout.fillWidth: true
                Layout.topMargin: 8
                visible: sheet.hasError
                text: sheet.model?.errorText ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: ShellPalette.error
                font.pixelSize: 13
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            QelButton {
                id: button
                objectName: "emailAddButton"
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.bottomMargin: 20
                implicitHeight: 48
                fill: ShellPalette.contrast
                textColor: ShellPalette.onContrast
                text: sheet.model?.buttonText ?? ""
                busy: sheet.model?.loading ?? false
                enabled: sheet.model?.buttonEnabled ?? false
                // Half transparent whenever it cannot act.
                opacity: enabled ? 1.0 : 0.5
                action: () => sheet.model.pressButton()
            }
        }
    }

    Connections {
        target: sheet.model
        function onFocusCodeRequested() {
            Qt.callLater(boxes.focusField);
        }
    }
}
