import QtQuick
import QtQuick.Layouts
import Qel

// The update sheet: a card over the bottom of the window with the progress
// plate, the phase's title and text, the byte read-out while downloading
// and the phase's buttons. Everything it shows comes from the model.
Item {
    id: sheet

    required property WindowsUpdateSheetModel model
    property Route route

    implicitWidth: 472
    implicitHeight: card.implicitHeight + 16

    Connections {
        target: sheet.model
        function onCloseRequested() {
            sheet.route?.close();
        }
    }

    Rectangle {
        id: card
        objectName: "updateCard"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 16
        implicitHeight: content.implicitHeight + 24
        color: ShellPalette.surface
        radius: 24
        border.color: ShellPalette.border
        border.width: 1

        ColumnLayout {
            id: content
            objectName: "updateContent"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            spacing: 0

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 56
                Layout.leftMargin: -16
                Layout.rightMargin: -16

                QelCloseButton {
                    objectName: "updateClose"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: sheet.model?.closeShown ?? false
                    Accessible.name: "close"
                }
            }

            QelGlowPlate {
                objectName: "updatePlate"
                Layout.alignment: Qt.AlignHCenter
                color: sheet.model?.failed ? ShellPalette.error : ShellPalette.accent
                asset: sheet.model?.failed ? "assets/24x24/error-outline.svg" : "assets/24x24/system-update.svg"
                iconSize: 40
                fill: sheet.model?.plateFill ?? 0
            }

            Text {
                objectName: "updateTitle"
                Layout.fillWidth: true
                Layout.topMargin: 20
                text: sheet.model?.title ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: ShellPalette.textPrimary
                font.pixelSize: 22
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Text {
                objectName: "updateBody"
                Layout.fillWidth: true
                Layout.topMargin: 10
                text: sheet.model?.body ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: ShellPalette.textSecondary
                font.pixelSize: 15
                lineHeight: 1.2
                Accessible.name: text
            }

            Rectangle {
                objectName: "updateBytes"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 16
                visible: (sheet.model?.byteReadout ?? "") !== ""
                implicitWidth: bytes.implicitWidth + 32
                implicitHeight: bytes.implicitHeight + 16
                radius: 12
                color: ShellPalette.surfaceRaised

                Text {
                    id: bytes
                    objectName: "updateBytesText"
                    anchors.centerIn: parent
                    text: sheet.model?.byteReadout ?? ""
                    textFormat: Text.PlainText
                    color: ShellPalette.textMuted
                    font.family: "monospace"
                    font.pixelSize: 14
                    Accessible.name: text
                }
            }

            QelButton {
                objectName: "updatePrimary"
                Layout.fillWidth: true
                Layout.topMargin: 24
                visible: text !== ""
                text: sheet.model?.primaryText ?? ""
                fill: ShellPalette.contrast
                textColor: ShellPalette.onContrast
                action: () => sheet.model.primaryTapped()
            }

            QelButton {
                objectName: "updateGhost"
                Layout.fillWidth: true
                Layout.topMargin: (sheet.model?.primaryText ?? "") !== "" ? 8 : 24
                visible: text !== ""
                text: sheet.model?.ghostText ?? ""
                fill: "transparent"
                outline: ShellPalette.border
                textColor: ShellPalette.textSecondary
                action: () => sheet.model.ghostTapped()
            }
        }
    }
}
