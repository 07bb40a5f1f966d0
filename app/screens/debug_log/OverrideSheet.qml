import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qel

// The config override sheet: a title, what to paste, a monospaced field of
// 3 to 6 lines that has the focus, and the buttons. The field is new at
// every opening.
Item {
    id: sheet

    required property OverrideSheetModel model
    readonly property var texts: sheet.model?.texts ?? ({})

    implicitWidth: 472
    implicitHeight: card.implicitHeight

    Rectangle {
        id: card
        objectName: "overrideSheetCard"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        implicitHeight: content.implicitHeight + 40
        color: ShellPalette.surface
        radius: 16

        // Squares the bottom corners: only the top ones are rounded.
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
            anchors.margins: 20
            spacing: 10

            Text {
                objectName: "overrideTitle"
                Layout.fillWidth: true
                text: sheet.texts.title ?? ""
                color: ShellPalette.textPrimary
                font.pixelSize: 18
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "overrideDescription"
                Layout.fillWidth: true
                text: sheet.texts.description ?? ""
                wrapMode: Text.Wrap
                color: ShellPalette.textSecondary
                font.pixelSize: 13
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(field.contentHeight, metrics.lineSpacing * 3), metrics.lineSpacing * 6)
                                        + field.topPadding + field.bottomPadding + 2
                radius: 10
                color: ShellPalette.surfaceRaised
                border.color: field.activeFocus ? ShellPalette.accent : ShellPalette.border
                border.width: 1

                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 1
                    clip: true

                    TextArea {
                        id: field
                        objectName: "overrideField"
                        focus: true
                        text: sheet.model?.text ?? ""
                        onTextChanged: {
                            if (sheet.model)
                                sheet.model.text = text
                        }
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.WrapAnywhere
                        placeholderText: sheet.texts.hint ?? ""
                        placeholderTextColor: ShellPalette.textMuted
                        color: ShellPalette.textPrimary
                        font.family: "monospace"
                        font.pixelSize: 13
                        topPadding: 10
                        bottomPadding: 10
                        leftPadding: 12
                        rightPadding: 12
                        background: null
                        Accessible.name: placeholderText
                        Component.onCompleted: forceActiveFocus()

                        FontMetrics {
                            id: metrics
                            font: field.font
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 10

                QelButton {
                    objectName: "overrideReset"
                    Layout.fillWidth: true
                    visible: sheet.model?.overrideActive ?? false
                    fill: ShellPalette.surfaceRaised
                    textColor: ShellPalette.error
                    outline: ShellPalette.border
                    text: sheet.texts.reset ?? ""
                    action: () => sheet.model.reset()
                }
                QelPrimaryButton {
                    objectName: "overrideApply"
                    Layout.fillWidth: true
                    text: sheet.texts.apply ?? ""
                    action: () => sheet.model.apply()
                }
            }
        }
    }
}
