import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qel

// The hidden debug screen: a header with "Назад", the title and the menu of
// the current tab, the tab bar, and the four swipeable pages.
Rectangle {
    id: screen
    objectName: "debugLogScreen"

    required property DebugLogScreenState model
    property Route route
    readonly property var texts: screen.model?.texts ?? ({})

    color: ShellPalette.background

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56

        QelPressScale {
            objectName: "debugBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: backRow.implicitWidth + 16
            height: 44
            tapAction: () => screen.route?.close()
            Accessible.role: Accessible.Button
            Accessible.name: backLabel.text

            Row {
                id: backRow
                anchors.centerIn: parent
                spacing: 2
                QelIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    asset: "assets/24x24/chevron-left.svg"
                    size: 22
                    tint: ShellPalette.accent
                }
                Text {
                    id: backLabel
                    anchors.verticalCenter: parent.verticalCenter
                    text: screen.texts.back ?? ""
                    color: ShellPalette.accent
                    font.pixelSize: 16
                }
            }
        }

        Text {
            objectName: "debugTitle"
            anchors.centerIn: parent
            text: screen.texts.title ?? ""
            color: ShellPalette.textPrimary
            font.pixelSize: 18
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        QelPressScale {
            objectName: "debugMenuButton"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            visible: (screen.model?.menuEntries ?? []).length > 0
            tapAction: () => menu.open = true
            Accessible.role: Accessible.Button
            Accessible.name: "Меню"

            QelIcon {
                anchors.centerIn: parent
                asset: "assets/24x24/more-vert.svg"
                size: 22
                tint: ShellPalette.textPrimary
            }
        }
    }

    Row {
        id: tabBar
        objectName: "debugTabs"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        height: 36
        spacing: 6

        Repeater {
            model: screen.texts.tabs ?? []

            delegate: QelPressScale {
                id: tab
                required property string modelData
                required property int index
                readonly property bool selected: (screen.model?.currentTab ?? 0) === index
                objectName: "debugTab" + index
                width: (tabBar.width - tabBar.spacing * 3) / 4
                height: tabBar.height
                tapAction: () => screen.model.currentTab = index
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                Accessible.selected: selected

                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: tab.selected ? Qt.rgba(ShellPalette.accent.r, ShellPalette.accent.g, ShellPalette.accent.b, 0.12)
                                        : "transparent"

                    Text {
                        objectName: "debugTabLabel" + tab.index
                        anchors.centerIn: parent
                        width: parent.width - 8
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        text: tab.modelData
                        color: tab.selected ? ShellPalette.accent : ShellPalette.textMuted
                        font.family: "monospace"
                        font.pixelSize: 12
                        font.weight: Font.Bold
                    }
                }
            }
        }
    }

    SwipeView {
        id: pages
        objectName: "debugPages"
        anchors.top: tabBar.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        currentIndex: screen.model?.currentTab ?? 0
        onCurrentIndexChanged: {
            if (screen.model)
                screen.model.currentTab = currentIndex
        }

        DebugHttpTab { objectName: "httpPage"; model: screen.model }
        DebugXrayTab { objectName: "xrayPage"; model: screen.model }
        DebugConfigTab { objectName: "configPage"; model: screen.model }
        DebugTestTab { objectName: "testPage"; model: screen.model }
    }

    DebugMenu {
        id: menu
        anchors.fill: parent
        entries: screen.model?.menuEntries ?? []
        onChosen: value => screen.model.select(value)
    }
}
