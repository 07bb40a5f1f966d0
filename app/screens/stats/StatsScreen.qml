import QtQuick
import QtQuick.Layouts
import Qel

// The statistics page: header, the period selector, and the skeleton, the
// numbers or the empty body.
Rectangle {
    id: view
    objectName: "statsScreen"

    required property StatsScreen model
    property Route route

    readonly property string body: model?.body ?? "loading"

    color: ShellPalette.background

    component DetailRow: RowLayout {
        property alias label: labelText.text
        property alias value: valueText.text
        property string namePrefix
        spacing: 12

        Text {
            id: labelText
            objectName: parent.namePrefix + "Label"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: ShellPalette.textSecondary
            font.pixelSize: 14
        }
        Text {
            id: valueText
            objectName: parent.namePrefix + "Value"
            Layout.maximumWidth: 180
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: ShellPalette.textPrimary
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }

    component Card: Rectangle {
        default property alias rows: rowsColumn.data
        implicitHeight: rowsColumn.implicitHeight + 32
        radius: 16
        color: ShellPalette.surfaceRaised
        border.color: ShellPalette.border
        border.width: 1

        ColumnLayout {
            id: rowsColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 16
            spacing: 12
        }
    }

    component Hairline: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: ShellPalette.border
    }

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56

        QelPressScale {
            objectName: "statsBack"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            tapAction: () => view.route?.close()
            Accessible.role: Accessible.Button
            Accessible.name: "Назад"
            Accessible.onPressAction: view.route?.close()

            QelIcon {
                anchors.centerIn: parent
                asset: "assets/24x24/chevron-left.svg"
                size: 24
                tint: ShellPalette.textPrimary
            }
        }

        Text {
            objectName: "statsTitle"
            anchors.centerIn: parent
            text: "Статистика QEL"
            textFormat: Text.PlainText
            color: ShellPalette.textPrimary
            font.pixelSize: 17
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Flickable {
        id: scroller
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            x: 20
            y: 8
            width: scroller.width - 40
            spacing: 0

            Rectangle {
                objectName: "statsPeriods"
                Layout.fillWidth: true
                implicitHeight: 40
                radius: 12
                color: ShellPalette.surfaceRaised
                border.color: ShellPalette.border
                border.width: 1

                Row {
                    id: segments
                    anchors.fill: parent
                    anchors.margins: 3

                    Repeater {
                        model: view.model?.periodTitles ?? []

                        delegate: Rectangle {
                            id: segment
                            required property string modelData
                            required property int index
                            readonly property bool selected: index === (view.model?.period ?? 0)

                            objectName: "statsPeriod" + index
                            width: segments.width / 4
                            height: segments.height
                            radius: 9
                            color: selected ? ShellPalette.surfaceHigh : "transparent"
                            Behavior on color {
                                enabled: MotionSwitch.animationsEnabled
                                ColorAnimation { duration: 150 }
                            }
                            Accessible.role: Accessible.PageTab
                            Accessible.name: modelData
                            Accessible.selected: selected
                            Accessible.onPressAction: view.model.select(index)

                            Text {
                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, parent.width - 8)
                                text: segment.modelData
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: segment.selected ? ShellPalette.textPrimary : ShellPalette.textMuted
                                font.pixelSize: 13
                                font.weight: Font.Medium
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: view.model.select(segment.index)
                            }
                        }
                    }
                }
            }

            Item {
                Layout.preferredHeight: 20
            }

            // The skeleton while the numbers are read.
            ColumnLayout {
                objectName: "statsLoading"
                Layout.fillWidth: true
                visible: view.body === "loading"
                spacing: 0

                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 12
                    Repeater {
                        model: 4
                        StatsShimmer {
                            Layout.fillWidth: true
                            Layout.preferredWidth: (column.width - 12) / 2
                            Layout.preferredHeight: 104
                        }
                    }
                }
                StatsShimmer {
                    Layout.topMargin: 24
                    Layout.preferredWidth: 110
                    Layout.preferredHeight: 14
                }
                Card {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    Repeater {
                        model: [56, 80]
                        delegate: ColumnLayout {
                            required property int modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 12
                            Hairline {
                                visible: index > 0
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 12
                                StatsShimmer {
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 14
                                }
                                StatsShimmer {
                                    Layout.preferredWidth: modelData
                                    Layout.preferredHeight: 14
                                }
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "statsData"
                Layout.fillWidth: true
                visible: view.body === "data"
                spacing: 0

                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 12

                    StatsMetricCard {
                        namePrefix: "statsTime"
                        Layout.fillWidth: true
                        Layout.preferredWidth: (column.width - 12) / 2
                        label: "Время использования"
                        value: view.model?.hours ?? ""
                        unit: "ч"
                        secondValue: view.model?.minutes ?? ""
                        secondUnit: "мин"
                    }
                    StatsMetricCard {
                        namePrefix: "statsTraffic"
                        Layout.fillWidth: true
                        Layout.preferredWidth: (column.width - 12) / 2
                        label: "Трафик"
                        value: view.model?.traffic ?? ""
                        unit: view.model?.trafficUnit ?? ""
                    }
                    StatsMetricCard {
                        namePrefix: "statsConnections"
                        Layout.fillWidth: true
                        Layout.preferredWidth: (column.width - 12) / 2
                        label: "Подключения"
                        value: view.model?.connections ?? ""
                    }
                    StatsMetricCard {
                        namePrefix: "statsDisconnections"
                        Layout.fillWidth: true
                        Layout.preferredWidth: (column.width - 12) / 2
                        label: "Отключения"
                        value: view.model?.disconnections ?? ""
                    }
                }

                Text {
                    objectName: "statsDetailsHeading"
                    Layout.topMargin: 24
                    text: "Детализация"
                    textFormat: Text.PlainText
                    color: ShellPalette.textPrimary
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Card {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    DetailRow {
                        namePrefix: "statsAverage"
                        Layout.fillWidth: true
                        label: "Средняя длительность сессии"
                        value: view.model?.averageDuration ?? ""
                    }
                    Hairline {}
                    DetailRow {
                        namePrefix: "statsTopServer"
                        Layout.fillWidth: true
                        label: "Самый используемый сервер"
                        value: view.model?.topServer ?? ""
                    }
                }
            }

            ColumnLayout {
                objectName: "statsEmpty"
                Layout.fillWidth: true
                visible: view.body === "empty"
                spacing: 0

                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 80
                    implicitWidth: 64
                    implicitHeight: 64
                    radius: 20
                    color: Qt.rgba(ShellPalette.contrast.r, ShellPalette.contrast.g, ShellPalette.contrast.b, 0.06)

                    QelIcon {
                        anchors.centerIn: parent
                        asset: "assets/16x16/time-16.svg"
                        size: 28
                        tint: ShellPalette.textMuted
                    }
                }
                Text {
                    objectName: "statsEmptyTitle"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 20
                    text: "Пока нет данных"
                    textFormat: Text.PlainText
                    color: ShellPalette.textPrimary
                    font.pixelSize: 18
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "statsEmptyText"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    Layout.maximumWidth: 240
                    text: "Статистика появится после первого подключения к QEL"
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: ShellPalette.textSecondary
                    font.pixelSize: 14
                }
                QelButton {
                    objectName: "statsConnect"
                    Layout.fillWidth: true
                    Layout.topMargin: 40
                    fill: ShellPalette.contrast
                    textColor: ShellPalette.onContrast
                    text: "ПОДКЛЮЧИТЬСЯ"
                    cornerRadius: height / 2
                    action: () => view.route?.close()
                }
            }
        }
    }
}
