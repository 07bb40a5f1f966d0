import QtQuick
import QtQuick.Layouts
import Qel

// The notifications prompt: a glowing plate with the bell, the title, what
// the notifications bring, and the two answers.
Rectangle {
    id: view
    objectName: "notificationsPermission"

    required property NotificationsPermissionScreen model

    readonly property bool busy: model?.busy ?? false

    color: ShellPalette.background

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            x: 24
            width: scroller.width - 48
            height: Math.max(scroller.height, implicitHeight + 48)
            spacing: 0

            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 24
            }

            Item {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 80
                Layout.preferredHeight: 80

                // The wide glow around the plate.
                QelIcon {
                    anchors.centerIn: parent
                    asset: "assets/glow.svg"
                    size: 80
                    tint: ShellPalette.accent
                    blur: 60
                    opacity: 0.18
                }

                Rectangle {
                    objectName: "notificationsPlate"
                    anchors.fill: parent
                    radius: 24
                    color: Qt.rgba(ShellPalette.accent.r, ShellPalette.accent.g, ShellPalette.accent.b, 0.06)
                    border.width: 1.5
                    border.color: ShellPalette.accent
                    clip: true

                    QelIcon {
                        anchors.centerIn: parent
                        asset: "assets/glow.svg"
                        size: 56
                        tint: ShellPalette.accent
                        blur: 16
                        opacity: 0.16
                    }
                    QelIcon {
                        objectName: "notificationsIcon"
                        anchors.centerIn: parent
                        asset: "assets/24x24/notification.svg"
                        size: 44
                        tint: ShellPalette.accent
                    }
                }
            }

            Text {
                objectName: "notificationsTitle"
                Layout.fillWidth: true
                Layout.topMargin: 32
                text: ShellStrings.notificationsTitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: ShellPalette.textPrimary
                font.pixelSize: 28
                font.weight: Font.Black
                lineHeight: 1.05
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Text {
                objectName: "notificationsText"
                Layout.fillWidth: true
                Layout.topMargin: 12
                text: ShellStrings.notificationsText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: ShellPalette.textSecondary
                font.pixelSize: 15
                lineHeight: 1.2
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Repeater {
                model: [
                    { icon: "assets/24x24/radio-tower.svg", text: ShellStrings.notificationsServerChanges },
                    { icon: "assets/24x24/price-tag.svg", text: ShellStrings.notificationsDiscounts }
                ]

                delegate: RowLayout {
                    required property var modelData
                    required property int index
                    objectName: "notificationsBullet" + index
                    Layout.fillWidth: true
                    Layout.topMargin: index === 0 ? 28 : 14
                    spacing: 12

                    QelIcon {
                        Layout.alignment: Qt.AlignTop
                        asset: modelData.icon
                        size: 20
                        tint: ShellPalette.accent
                    }
                    Text {
                        Layout.fillWidth: true
                        text: modelData.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: ShellPalette.textSecondary
                        font.pixelSize: 15
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            Item {
                Layout.fillHeight: true
                Layout.minimumHeight: 32
            }

            QelButton {
                objectName: "notificationsEnable"
                Layout.fillWidth: true
                fill: ShellPalette.contrast
                textColor: ShellPalette.onContrast
                text: ShellStrings.notificationsEnable
                enabled: !view.busy
                action: () => view.model.enable()
            }

            QelPressScale {
                objectName: "notificationsNotNow"
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.bottomMargin: 24
                implicitHeight: 48
                enabled: !view.busy
                opacity: enabled ? 1.0 : 0.4
                tapAction: enabled ? () => view.model.skip() : null
                Accessible.role: Accessible.Button
                Accessible.name: notNow.text
                Accessible.onPressAction: view.model.skip()

                Text {
                    id: notNow
                    anchors.centerIn: parent
                    text: ShellStrings.notificationsNotNow
                    textFormat: Text.PlainText
                    color: ShellPalette.textSecondary
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    font.letterSpacing: 0.6
                }
            }
        }
    }
}
