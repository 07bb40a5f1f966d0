import QtQuick
import Qel

// A request or reply body of an expanded request-log item, as tall as its
// text: a Column, as a layout in the item's layout would share out the
// item's spare height.
Column {
    id: block

    property string label
    property string body

    spacing: 4

    Text {
        text: block.label
        color: ShellPalette.textMuted
        font.pixelSize: 11
    }
    Rectangle {
        objectName: block.objectName + "Box"
        width: block.width
        height: bodyText.implicitHeight + 12
        radius: 6
        color: ShellPalette.surfaceRaised

        Text {
            id: bodyText
            objectName: block.objectName + "Body"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 6
            text: block.body
            textFormat: Text.PlainText
            color: ShellPalette.textSecondary
            font.family: "monospace"
            font.pixelSize: 11
            wrapMode: Text.WrapAnywhere
        }
    }
}
