import QtQuick
import QtQuick.Layouts
import Qel

// The frame of the information and error sheets: a card with rounded top
// corners at the bottom of its route (or, with an inset, a card clear of
// the window's sides and bottom with all corners rounded), a close button at the top right, an
// 80 x 80 badge in the state's colour, a title, a text, what the sheet adds
// below the text, and full-width buttons. Every button closes the sheet's
// route first and then acts.
//
// buttons: [{ text, action (optional), secondary (optional, else primary),
//             objectName (optional), fill and textColor (optional, for a
//             primary button in other colours) }]
Item {
    id: frame

    property color badgeColor: ShellPalette.accent
    property string badgeAsset: "assets/24x24/close.svg"
    property int badgeIconSize: 48
    // A faint pattern behind the badge's icon ("" for none).
    property string badgePattern: ""
    property string title
    property string text
    property var buttons: []
    // False for a sheet that must stay until it is answered.
    property bool closable: true
    // The card's distance from the window's sides and bottom.
    property int inset: 0
    default property alias extra: extraColumn.data

    implicitWidth: 472
    implicitHeight: card.implicitHeight + 2 * inset

    // Closes the sheet's own route, then runs the button's action.
    function press(button) {
        const action = button.action;
        closeButton.closeOwnRoute();
        if (typeof action === "function")
            action();
    }

    QelSheetCard {
        id: card
        objectName: "sheetCard"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: frame.inset
        floating: frame.inset > 0
        implicitHeight: content.implicitHeight + 24 + 32

        QelCloseButton {
            id: closeButton
            objectName: "sheetClose"
            visible: frame.closable
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
        }

        ColumnLayout {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            anchors.topMargin: 32
            spacing: 0

            QelBadge {
                objectName: "sheetBadge"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 80
                Layout.preferredHeight: 80
                tone: frame.badgeColor
                asset: frame.badgeAsset
                iconSize: frame.badgeIconSize
                pattern: frame.badgePattern
                iconName: "sheetBadgeIcon"
            }

            Text {
                objectName: "sheetTitle"
                Layout.fillWidth: true
                Layout.topMargin: 20
                text: frame.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: ShellPalette.textPrimary
                font.pixelSize: 22
                font.weight: Font.Bold
            }

            Text {
                objectName: "sheetText"
                Layout.fillWidth: true
                Layout.topMargin: 10
                visible: frame.text !== ""
                text: frame.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: ShellPalette.textSecondary
                font.pixelSize: 15
                lineHeight: 1.2
            }

            ColumnLayout {
                id: extraColumn
                Layout.fillWidth: true
                spacing: 0
            }

            Repeater {
                model: frame.buttons

                delegate: Loader {
                    id: slot
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    Layout.topMargin: index === 0 ? 24 : 10
                    sourceComponent: modelData.secondary ? secondary : primary

                    Component {
                        id: primary
                        QelPrimaryButton {
                            objectName: slot.modelData.objectName ?? ""
                            fill: slot.modelData.fill ?? ShellPalette.accent
                            textColor: slot.modelData.textColor ?? ShellPalette.onAccent
                            text: slot.modelData.text
                            action: () => frame.press(slot.modelData)
                        }
                    }
                    Component {
                        id: secondary
                        QelSecondaryButton {
                            objectName: slot.modelData.objectName ?? ""
                            text: slot.modelData.text
                            action: () => frame.press(slot.modelData)
                        }
                    }
                }
            }
        }
    }
}
