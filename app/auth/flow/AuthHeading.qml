import QtQuick
import QtQuick.Layouts
import Qel

// The left-aligned title and text at the top of an input page.
ColumnLayout {
    id: heading

    property string title
    property string text
    property string namePrefix

    spacing: 8

    Text {
        objectName: heading.namePrefix + "Title"
        Layout.fillWidth: true
        text: heading.title
        textFormat: Text.PlainText
        color: ShellPalette.textPrimary
        font.pixelSize: 24
        font.weight: Font.Black
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.Heading
        Accessible.name: heading.title
    }
    Text {
        objectName: heading.namePrefix + "Text"
        Layout.fillWidth: true
        visible: heading.text !== ""
        text: heading.text
        textFormat: Text.PlainText
        color: ShellPalette.textSecondary
        font.pixelSize: 15
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: heading.text
    }
}
