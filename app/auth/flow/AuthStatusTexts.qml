import QtQuick
import QtQuick.Layouts
import Qel

// The title and the text under a status plate.
ColumnLayout {
    id: texts

    property string title
    property string text
    property string titleName
    property string textName

    spacing: 12

    Text {
        objectName: texts.titleName
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: texts.title
        textFormat: Text.PlainText
        color: ShellPalette.textPrimary
        font.pixelSize: 24
        font.weight: Font.Black
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.Heading
        Accessible.name: texts.title
    }
    Text {
        objectName: texts.textName
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: texts.text
        textFormat: Text.PlainText
        color: ShellPalette.textSecondary
        font.pixelSize: 15
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: texts.text
    }
}
