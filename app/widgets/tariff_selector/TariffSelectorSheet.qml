import QtQuick
import QtQuick.Layouts
import Qel

// The tariff selector sheet: "Назад", the title and the close button; below
// them, scrolling, the days left, the offers (a spinner while they load)
// and the questions card. Its height follows its content up to 88 % of the
// window. The model's `finished` closes the route the sheet stands in.
Item {
    id: sheet

    required property TariffSelectorModel model
    property Route route

    readonly property real maxHeight: (Window.height > 0 ? Window.height : 844) * 0.88
    readonly property var texts: model?.texts ?? ({})

    implicitWidth: 472
    implicitHeight: Math.min(header.height + scroller.contentHeight + 16, maxHeight)

    Connections {
        target: sheet.model
        function onFinished(paid) {
            sheet.route?.close(paid);
        }
    }

    component Caption: Text {
        textFormat: Text.PlainText
        color: ShellPalette.textSecondary
        font.pixelSize: 13
    }

    QelSheetCard {
        anchors.fill: parent

        Item {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 68

            QelPressScale {
                objectName: "tariffBack"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: backRow.implicitWidth + 8
                height: 44
                tapAction: () => sheet.model.close()
                Accessible.role: Accessible.Button
                Accessible.name: sheet.texts.back ?? ""
                Accessible.onPressAction: sheet.model.close()

                Row {
                    id: backRow
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    QelIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        asset: "assets/24x24/chevron-left.svg"
                        size: 24
                        tint: ShellPalette.accent
                    }
                    Text {
                        objectName: "tariffBackLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.texts.back ?? ""
                        textFormat: Text.PlainText
                        color: ShellPalette.accent
                        font.pixelSize: 15
                        font.weight: Font.Medium
                    }
                }
            }
            Text {
                objectName: "tariffTitle"
                anchors.centerIn: parent
                width: parent.width - 2 * 110
                horizontalAlignment: Text.AlignHCenter
                text: sheet.texts.title ?? ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: ShellPalette.textPrimary
                font.pixelSize: 17
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            QelCloseButton {
                objectName: "tariffClose"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                tapAction: () => sheet.model.close()
                Accessible.name: sheet.texts.close ?? ""
            }
        }

        Flickable {
            id: scroller
            objectName: "tariffScroll"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            ColumnLayout {
                id: content
                x: 20
                width: scroller.width - 40
                spacing: 0

                Caption {
                    objectName: "tariffAvailable"
                    text: sheet.texts.available ?? ""
                }
                Text {
                    objectName: "tariffDays"
                    Layout.topMargin: 2
                    text: sheet.model?.daysText ?? ""
                    textFormat: Text.PlainText
                    color: (sheet.model?.daysLow ?? false) ? ShellPalette.error : ShellPalette.accent
                    font.pixelSize: 34
                    font.weight: Font.Black
                    font.italic: true
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    Layout.preferredHeight: 1
                    color: ShellPalette.border
                }
                Text {
                    objectName: "tariffChoose"
                    Layout.topMargin: 18
                    Layout.bottomMargin: 14
                    text: sheet.texts.choose ?? ""
                    textFormat: Text.PlainText
                    color: ShellPalette.textPrimary
                    font.pixelSize: 15
                    font.weight: Font.Black
                    font.italic: true
                }

                QelSpinner {
                    objectName: "tariffSpinner"
                    visible: sheet.model?.loading ?? true
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    Accessible.role: Accessible.Animation
                    Accessible.name: "Загрузка"
                }

                Column {
                    objectName: "tariffCards"
                    Layout.fillWidth: true
                    visible: !(sheet.model?.loading ?? true)
                    spacing: 12

                    Repeater {
                        model: sheet.model?.tariffs ?? []

                        QelFadeIn {
                            id: slot
                            required property var modelData
                            required property int index
                            width: parent.width
                            height: tariffCard.implicitHeight
                            delay: 80 * index
                            duration: 250

                            TariffCard {
                                id: tariffCard
                                anchors.fill: parent
                                namePrefix: "tariff" + slot.index
                                card: slot.modelData
                                buyText: sheet.texts.buy ?? ""
                                purchasing: sheet.model?.purchasing ?? false
                                buyAction: () => sheet.model.purchase(slot.index)
                            }
                        }
                    }
                }

                // Questions: the support chat and the support mail.
                Rectangle {
                    objectName: "tariffQuestions"
                    Layout.fillWidth: true
                    Layout.topMargin: 20
                    Layout.preferredHeight: questions.implicitHeight + 32
                    radius: 18
                    color: ShellPalette.surfaceRaised
                    border.color: ShellPalette.border
                    border.width: 1

                    ColumnLayout {
                        id: questions
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 16

                        SupportRow {
                            Layout.fillWidth: true
                            namePrefix: "tariffChat"
                            heading: sheet.texts.questions ?? ""
                            line: sheet.texts.chat ?? ""
                            buttonText: sheet.texts.write ?? ""
                            action: () => sheet.model.openSupportChat()
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 1
                            color: ShellPalette.border
                        }
                        SupportRow {
                            Layout.fillWidth: true
                            namePrefix: "tariffMail"
                            heading: sheet.texts.mail ?? ""
                            line: sheet.model?.supportEmail ?? ""
                            buttonText: sheet.texts.write ?? ""
                            action: () => sheet.model.openSupportMail()
                        }
                    }
                }
            }
        }
    }
}
