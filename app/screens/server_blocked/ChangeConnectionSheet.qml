import QtQuick
import QtQuick.Layouts
import Qel

// The change-connection sheet: close button and title, the field for the
// address from support (focused at once), the line under it after a
// rejected address, and "ПРИМЕНИТЬ". Enter in the field applies as well.
Item {
    id: sheet

    required property ChangeConnectionSheetState model
    property Route route

    implicitWidth: 472
    implicitHeight: card.implicitHeight

    QelSheetCard {
        id: card
        objectName: "changeConnectionCard"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        implicitHeight: content.implicitHeight + 24 + 32

        ColumnLayout {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 16
            anchors.rightMargin: 24
            anchors.topMargin: 16
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                QelCloseButton {
                    objectName: "changeConnectionClose"
                    Accessible.name: "Закрыть"
                }
                Text {
                    objectName: "changeConnectionTitle"
                    Layout.fillWidth: true
                    text: ShellStrings.changeConnectionTitle
                    textFormat: Text.PlainText
                    color: ShellPalette.textPrimary
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }

            QelTextField {
                id: field
                objectName: "changeConnectionField"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.topMargin: 20
                placeholderText: ShellStrings.changeConnectionHint
                focus: true
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                onAccepted: sheet.model._apply(text)
                Component.onCompleted: forceActiveFocus()
                Accessible.name: ShellStrings.changeConnectionHint
            }

            Text {
                objectName: "changeConnectionError"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.topMargin: 8
                visible: text !== ""
                text: sheet.model?.error ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: ShellPalette.error
                font.pixelSize: 13
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            QelPrimaryButton {
                objectName: "changeConnectionApply"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.topMargin: 20
                text: ShellStrings.changeConnectionApply
                action: () => sheet.model._apply(field.text)
            }
        }
    }
}
