import QtQuick
import QtQuick.Layouts
import Qel

// The server selector sheet: the automatic card and the regions. Its height
// follows its content up to 75 % of the window; below the title it scrolls.
// A choice closes the route the sheet stands in (found as the close button
// finds it) with that choice.
Item {
    id: sheet

    required property ServerSelectorModel model

    readonly property real maxHeight: (Window.height > 0 ? Window.height : 844) * 0.75

    implicitWidth: 472
    implicitHeight: Math.min(header.height + list.contentHeight + 24, maxHeight)

    Connections {
        target: sheet.model
        function onChosen(selection) {
            closeButton.ownRoute()?.close(selection);
        }
    }

    QelSheetCard {
        id: card
        objectName: "serverSelectorCard"
        anchors.fill: parent

        Item {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 76

            Rectangle {
                objectName: "serverSelectorHandle"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 8
                width: 40
                height: 4
                radius: 2
                color: ShellPalette.textMuted
            }

            Text {
                objectName: "serverSelectorTitle"
                anchors.left: parent.left
                anchors.right: closeButton.left
                anchors.leftMargin: 24
                anchors.verticalCenter: closeButton.verticalCenter
                text: sheet.model?.title ?? ""
                color: ShellPalette.textPrimary
                font.pixelSize: 22
                font.weight: Font.Bold
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            QelCloseButton {
                id: closeButton
                objectName: "serverSelectorClose"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.topMargin: 22
                anchors.rightMargin: 14
                Accessible.name: "Закрыть"
            }
        }

        Flickable {
            id: list
            objectName: "serverSelectorList"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            ColumnLayout {
                id: content
                x: 24
                width: list.width - 48
                spacing: 0

                Text {
                    objectName: "topCaption"
                    text: sheet.model?.topCaption ?? ""
                    color: ShellPalette.textSecondary
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    Layout.bottomMargin: 8
                }

                ServerCard {
                    objectName: "automaticCard"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 64
                    marked: sheet.model?.automaticMarked ?? false
                    tapAction: () => sheet.model.chooseAutomatic()
                    Accessible.name: (sheet.model?.automaticLabel ?? "") + ", " + (sheet.model?.automaticSubtitle ?? "")

                    QelIcon {
                        id: globe
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        asset: "assets/24x24/globe.svg"
                        size: 24
                        tint: ShellPalette.accent
                    }
                    Column {
                        anchors.left: globe.right
                        anchors.leftMargin: 12
                        anchors.right: autoChevron.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2

                        Row {
                            spacing: 4
                            Text {
                                objectName: "automaticLabel"
                                text: sheet.model?.automaticLabel ?? ""
                                color: ShellPalette.textPrimary
                                font.pixelSize: 16
                                font.weight: Font.Medium
                            }
                            QelIcon {
                                objectName: "automaticFlash"
                                anchors.verticalCenter: parent.verticalCenter
                                asset: "assets/16x16/flash.svg"
                                size: 16
                                tint: ShellPalette.pending
                            }
                        }
                        Text {
                            objectName: "automaticSubtitle"
                            text: sheet.model?.automaticSubtitle ?? ""
                            color: ShellPalette.textSecondary
                            font.pixelSize: 13
                        }
                    }
                    QelIcon {
                        id: autoChevron
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        asset: "assets/24x24/chevron-right.svg"
                        size: 24
                        tint: ShellPalette.textSecondary
                    }
                }

                Text {
                    objectName: "allCaption"
                    text: sheet.model?.allCaption ?? ""
                    color: ShellPalette.textSecondary
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    Layout.topMargin: 20
                    Layout.bottomMargin: 8
                }

                QelSpinner {
                    objectName: "regionsSpinner"
                    visible: sheet.model?.showSpinner ?? false
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 16
                    Layout.bottomMargin: 16
                    Accessible.role: Accessible.Animation
                    Accessible.name: "Загрузка"
                }

                Text {
                    objectName: "regionsEmpty"
                    visible: sheet.model?.showEmpty ?? false
                    text: sheet.model?.emptyText ?? ""
                    color: ShellPalette.textSecondary
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    Layout.bottomMargin: 16
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Column {
                    objectName: "regionRows"
                    Layout.fillWidth: true
                    spacing: 4

                    Repeater {
                        model: sheet.model?.rows ?? []

                        QelFadeIn {
                            id: row
                            required property var modelData
                            required property int index
                            width: parent.width
                            height: 64
                            delay: modelData.delay
                            duration: 200

                            ServerCard {
                                objectName: "regionRow" + row.index
                                anchors.fill: parent
                                marked: row.modelData.marked
                                tapAction: () => sheet.model.choose(row.index)
                                Accessible.name: row.modelData.label

                                Rectangle {
                                    id: flagSquare
                                    anchors.left: parent.left
                                    anchors.leftMargin: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 24
                                    height: 24
                                    radius: 4
                                    color: "transparent"
                                    clip: true

                                    Image {
                                        objectName: "regionFlag" + row.index
                                        anchors.fill: parent
                                        source: "image://qel/" + row.modelData.flag
                                        sourceSize: Qt.size(24, 24)
                                        fillMode: Image.PreserveAspectCrop
                                        smooth: true
                                    }
                                }
                                Text {
                                    objectName: "regionLabel" + row.index
                                    anchors.left: flagSquare.right
                                    anchors.leftMargin: 12
                                    anchors.right: rowChevron.left
                                    anchors.rightMargin: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: row.modelData.label
                                    textFormat: Text.PlainText
                                    color: ShellPalette.textPrimary
                                    font.pixelSize: 16
                                    font.weight: Font.Medium
                                    elide: Text.ElideRight
                                }
                                QelIcon {
                                    id: rowChevron
                                    anchors.right: parent.right
                                    anchors.rightMargin: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    asset: "assets/24x24/chevron-right.svg"
                                    size: 24
                                    tint: ShellPalette.textSecondary
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
