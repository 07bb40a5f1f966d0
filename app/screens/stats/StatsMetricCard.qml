import QtQuick
import Qel

// A 104-px card of the statistics: the label at the top, and at the bottom
// the value with its unit and a second value with its unit, on one text
// baseline, each only when present.
Rectangle {
    id: card

    property string label
    property string value
    property string unit
    property string secondValue
    property string secondUnit
    property string namePrefix: "metric"

    implicitHeight: 104
    radius: 16
    color: ShellPalette.surfaceRaised
    border.color: ShellPalette.border
    border.width: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: label
    Accessible.description: [value, unit, secondValue, secondUnit].filter(part => part !== "").join(" ")

    Text {
        objectName: card.namePrefix + "Label"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        text: card.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: ShellPalette.textMuted
        font.pixelSize: 13
    }

    Row {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 4

        Text {
            id: first
            objectName: card.namePrefix + "Value"
            text: card.value
            textFormat: Text.PlainText
            color: ShellPalette.textPrimary
            font.pixelSize: 28
            font.weight: Font.Bold
        }
        Text {
            objectName: card.namePrefix + "Unit"
            visible: card.unit !== ""
            anchors.baseline: first.baseline
            text: card.unit
            textFormat: Text.PlainText
            color: ShellPalette.textSecondary
            font.pixelSize: 14
        }
        Text {
            objectName: card.namePrefix + "SecondValue"
            visible: card.secondValue !== ""
            anchors.baseline: first.baseline
            text: card.secondValue
            textFormat: Text.PlainText
            color: ShellPalette.textPrimary
            font.pixelSize: 28
            font.weight: Font.Bold
        }
        Text {
            objectName: card.namePrefix + "SecondUnit"
            visible: card.secondValue !== "" && card.secondUnit !== ""
            anchors.baseline: first.baseline
            text: card.secondUnit
            textFormat: Text.PlainText
            color: ShellPalette.textSecondary
            font.pixelSize: 14
        }
    }
}
