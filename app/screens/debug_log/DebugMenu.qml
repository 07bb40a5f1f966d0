import QtQuick
import Qel

// The header's drop-down menu: the current tab's entries at the top right;
// a tap anywhere else closes it, and so does Escape, which then goes no
// further: the page stays.
Item {
    id: menu

    property bool open: false
    property var entries: []
    signal chosen(string value)

    visible: open
    z: 10

    onVisibleChanged: {
        if (visible)
            forceActiveFocus()
        else
            focus = false
    }
    // Escape is the route host's shortcut for "back"; while the menu is
    // open it is the menu's.
    Keys.onShortcutOverride: event => event.accepted = menu.open && event.key === Qt.Key_Escape
    Keys.onEscapePressed: menu.open = false

    MouseArea {
        anchors.fill: parent
        onClicked: menu.open = false
    }

    Rectangle {
        objectName: "debugMenu"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 48
        anchors.rightMargin: 12
        width: 260
        height: column.implicitHeight + 12
        radius: 12
        color: ShellPalette.surfaceHigh
        border.color: ShellPalette.border
        border.width: 1

        Column {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 6

            Repeater {
                model: menu.entries

                delegate: QelPressScale {
                    required property var modelData
                    objectName: "debugMenu:" + modelData.value
                    width: column.width
                    height: 44
                    pressedScale: 1.0
                    tapAction: () => {
                        menu.open = false
                        menu.chosen(modelData.value)
                    }
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: modelData.text

                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.text
                        color: modelData.danger ? ShellPalette.error : ShellPalette.textPrimary
                        font.pixelSize: 15
                    }
                }
            }
        }
    }
}
