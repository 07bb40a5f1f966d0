import QtQuick
import QtQuick.Layouts
import Qel

// What is known of the running config. The config itself is never shown,
// only copied. Taps on the page count towards the override gesture without
// being taken from the controls on it.
Item {
    id: tab

    property DebugLogScreenState model
    readonly property var texts: tab.model?.texts ?? ({})

    TapHandler {
        objectName: "configSecretTaps"
        gesturePolicy: TapHandler.DragThreshold
        grabPermissions: PointerHandler.ApprovesTakeOverByAnything
        onTapped: tab.model._onConfigSecretTap()
    }

    QelSpinner {
        objectName: "configSpinner"
        anchors.centerIn: parent
        visible: tab.model?.configLoading ?? true
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 12
        visible: !(tab.model?.configLoading ?? true)

        Rectangle {
            objectName: "overrideBanner"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            visible: tab.model?.overrideActive ?? false
            radius: 12
            color: Qt.rgba(ShellPalette.warning.r, ShellPalette.warning.g, ShellPalette.warning.b, 0.12)
            border.color: Qt.rgba(ShellPalette.warning.r, ShellPalette.warning.g, ShellPalette.warning.b, 0.4)
            border.width: 1

            QelIcon {
                id: warningIcon
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                asset: "assets/24x24/alert.svg"
                size: 18
                tint: ShellPalette.warning
            }
            Text {
                anchors.left: warningIcon.right
                anchors.right: resetBanner.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: tab.texts.overrideBanner ?? ""
                color: ShellPalette.warning
                font.pixelSize: 13
                elide: Text.ElideRight
            }
            QelPressScale {
                id: resetBanner
                objectName: "overrideBannerReset"
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: resetLabel.implicitWidth + 16
                height: 36
                tapAction: () => tab.model._clearOverrideFromBanner()
                Accessible.role: Accessible.Button
                Accessible.name: resetLabel.text

                Text {
                    id: resetLabel
                    anchors.centerIn: parent
                    text: tab.texts.reset ?? ""
                    color: ShellPalette.error
                    font.pixelSize: 13
                    font.weight: Font.Bold
                }
            }
        }

        QelIcon {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            asset: "assets/24x24/lock.svg"
            size: 40
            tint: ShellPalette.textMuted
        }

        Text {
            objectName: "configHidden"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: tab.texts.configHidden ?? ""
            color: ShellPalette.textSecondary
            font.pixelSize: 14
        }

        QelPressScale {
            objectName: "nodeIdLine"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: parent.width
            Layout.preferredWidth: nodeRow.implicitWidth + 16
            Layout.preferredHeight: 36
            visible: (tab.model?.activeNodeId ?? "") !== ""
            tapAction: () => tab.model._copyNodeId()
            Accessible.role: Accessible.Button
            Accessible.name: nodeText.text

            RowLayout {
                id: nodeRow
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 6
                QelIcon {
                    asset: "assets/24x24/server.svg"
                    size: 16
                    tint: ShellPalette.textMuted
                }
                Text {
                    id: nodeText
                    objectName: "nodeIdText"
                    Layout.fillWidth: true
                    text: (tab.texts.nodeIdPrefix ?? "") + (tab.model?.activeNodeId ?? "")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: ShellPalette.textSecondary
                    font.family: "monospace"
                    font.pixelSize: 12
                }
                QelIcon {
                    asset: "assets/24x24/copy.svg"
                    size: 16
                    tint: ShellPalette.textMuted
                }
            }
        }
    }
}
