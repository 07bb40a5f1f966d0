import QtQuick
import Qel

// The centred title and text under the badge of a full-page failure.
Column {
    id: texts

    property string title
    property string text
    property string titleName
    property string textName

    spacing: 12

    Text {
        objectName: texts.titleName
        width: texts.width
        text: texts.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: ShellPalette.textPrimary
        font.pixelSize: 26
        font.weight: Font.Black
        font.italic: true
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        objectName: texts.textName
        width: texts.width
        text: texts.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: ShellPalette.textSecondary
        font.pixelSize: 16
        lineHeight: 1.2
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
