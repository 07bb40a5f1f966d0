import QtQuick
import QtQuick.Layouts
import Qel

// A row of the questions card: a heading, a line of text and the small
// "НАПИСАТЬ" button.
RowLayout {
    id: row

    property string namePrefix
    property string heading
    property string line
    property string buttonText
    property var action: null

    spacing: 12

    Column {
        Layout.fillWidth: true
        spacing: 2

        Text {
            objectName: row.namePrefix + "Heading"
            width: parent.width
            text: row.heading
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: ShellPalette.textPrimary
            font.pixelSize: 15
            font.weight: Font.Medium
        }
        Text {
            objectName: row.namePrefix + "Line"
            width: parent.width
            text: row.line
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: ShellPalette.textSecondary
            font.pixelSize: 13
        }
    }
    QelButton {
        objectName: row.namePrefix + "Write"
        Layout.preferredWidth: implicitWidth
        Layout.preferredHeight: 36
        implicitWidth: 144
        fill: ShellPalette.surfaceHigh
        textColor: ShellPalette.textPrimary
        text: row.buttonText
        action: row.action
    }
}
