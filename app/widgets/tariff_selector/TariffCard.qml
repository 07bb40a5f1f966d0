import QtQuick
import QtQuick.Layouts
import Qel

// One offer: duration and price (with the struck price before discount and
// the "СКИДКА" badge on the top edge when discounted), the bonus line and
// the "КУПИТЬ" button, dead while a purchase runs.
Item {
    id: tariff

    // "durationText", "priceText", "originalPriceText", "discounted",
    // "discountText", "bonusText"
    property var card: ({})
    property string namePrefix
    property string buyText
    property bool purchasing: false
    property var buyAction: null

    readonly property bool discounted: card.discounted ?? false

    implicitHeight: body.implicitHeight + 32 + 10

    Rectangle {
        id: frame
        objectName: tariff.namePrefix + "Card"
        anchors.fill: parent
        anchors.topMargin: 10
        radius: 18
        color: ShellPalette.surfaceRaised
        border.color: tariff.discounted ? ShellPalette.success : ShellPalette.border
        border.width: tariff.discounted ? 1.5 : 1

        ColumnLayout {
            id: body
            x: 16
            y: 16
            width: frame.width - 32
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Text {
                    objectName: tariff.namePrefix + "Duration"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    text: tariff.card.durationText ?? ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: ShellPalette.textPrimary
                    font.pixelSize: 22
                    font.weight: Font.Black
                    font.italic: true
                }
                Column {
                    Layout.alignment: Qt.AlignTop
                    spacing: 2

                    Text {
                        objectName: tariff.namePrefix + "Price"
                        anchors.right: parent.right
                        text: tariff.card.priceText ?? ""
                        textFormat: Text.PlainText
                        color: ShellPalette.textPrimary
                        font.pixelSize: 22
                        font.weight: Font.Bold
                    }
                    Text {
                        objectName: tariff.namePrefix + "OriginalPrice"
                        anchors.right: parent.right
                        visible: tariff.discounted
                        text: tariff.card.originalPriceText ?? ""
                        textFormat: Text.PlainText
                        color: ShellPalette.textMuted
                        font.pixelSize: 14
                        font.strikeout: true
                    }
                }
            }
            Text {
                objectName: tariff.namePrefix + "Bonus"
                Layout.fillWidth: true
                Layout.topMargin: 6
                text: tariff.card.bonusText ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: ShellPalette.textSecondary
                font.pixelSize: 13
            }
            QelButton {
                objectName: tariff.namePrefix + "Buy"
                Layout.fillWidth: true
                Layout.topMargin: 14
                Layout.preferredHeight: 48
                fill: ShellPalette.success
                textColor: ShellPalette.onAccent
                text: tariff.buyText
                action: tariff.purchasing ? null : tariff.buyAction
            }
        }
    }

    Rectangle {
        objectName: tariff.namePrefix + "Discount"
        visible: tariff.discounted
        anchors.horizontalCenter: frame.horizontalCenter
        anchors.verticalCenter: frame.top
        width: discountLabel.implicitWidth + 20
        height: 22
        radius: 11
        color: ShellPalette.success

        Text {
            id: discountLabel
            objectName: tariff.namePrefix + "DiscountText"
            anchors.centerIn: parent
            text: tariff.card.discountText ?? ""
            textFormat: Text.PlainText
            color: ShellPalette.onAccent
            font.pixelSize: 12
            font.weight: Font.Black
        }
    }
}
