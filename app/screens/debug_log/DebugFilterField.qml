import QtQuick
import QtQuick.Controls
import Qel

// The filter field of a log tab: a search icon and the typed text.
Rectangle {
    id: filter

    property alias text: field.text
    property alias hint: field.placeholderText
    signal edited(string text)

    implicitHeight: 42
    radius: 12
    color: ShellPalette.surfaceRaised
    border.color: field.activeFocus ? ShellPalette.accent : ShellPalette.border
    border.width: 1

    QelIcon {
        id: icon
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        asset: "assets/24x24/search.svg"
        size: 18
        tint: ShellPalette.textMuted
    }

    TextField {
        id: field
        objectName: filter.objectName + "Input"
        anchors.left: icon.right
        anchors.right: parent.right
        anchors.leftMargin: 6
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        background: null
        color: ShellPalette.textPrimary
        placeholderTextColor: ShellPalette.textMuted
        font.pixelSize: 14
        topPadding: 8
        bottomPadding: 8
        Accessible.name: placeholderText
        onTextChanged: filter.edited(text)
    }
}
