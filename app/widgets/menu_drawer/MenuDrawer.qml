import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Qel

// The account menu as a sheet: a card with rounded top corners, at most
// 88 % of the window's height, whose body scrolls.
Item {
    id: drawer
    objectName: "menuDrawer"

    required property MenuDrawer model

    readonly property bool linkingAny: (model?.linking ?? "") !== ""

    implicitWidth: 472
    implicitHeight: Math.min(header.height + body.implicitHeight + 32, Window.height * 0.88)

    component SectionTitle: Text {
        Layout.fillWidth: true
        Layout.topMargin: 20
        Layout.bottomMargin: 8
        textFormat: Text.PlainText
        color: ShellPalette.textMuted
        font.pixelSize: 13
        font.weight: Font.Medium
    }

    component Card: Rectangle {
        default property alias rows: rowColumn.data
        Layout.fillWidth: true
        implicitHeight: rowColumn.implicitHeight
        radius: 16
        color: ShellPalette.surfaceRaised
        border.color: ShellPalette.border
        border.width: 1

        ColumnLayout {
            id: rowColumn
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
        }
    }

    // Two 1-px lines between the rows of a card.
    component Divider: Column {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Rectangle {
            width: parent.width
            height: 1
            color: Qt.rgba(0, 0, 0, 0.35)
        }
        Rectangle {
            width: parent.width
            height: 1
            color: ShellPalette.border
        }
    }

    component MenuRow: QelPressScale {
        id: menuRow
        property string icon
        property string title
        Layout.fillWidth: true
        implicitHeight: 56
        pressedScale: 0.98
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.onPressAction: menuRow.tapAction()

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 12
            spacing: 12
            QelIcon {
                asset: menuRow.icon
                size: 24
                tint: ShellPalette.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: menuRow.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: ShellPalette.textPrimary
                font.pixelSize: 15
            }
            QelIcon {
                asset: "assets/24x24/chevron-right.svg"
                size: 20
                tint: ShellPalette.textMuted
            }
        }
    }

    component ProviderRow: QelPressScale {
        id: providerRow
        property string key
        property string icon
        property string title
        property bool linked
        property var tapHandler: null
        readonly property bool spinning: drawer.model?.linking === key
        objectName: "provider_" + key
        Layout.fillWidth: true
        implicitHeight: 56
        pressedScale: 0.98
        // No row reacts while a link runs, nor a linked one.
        tapAction: !linked && !drawer.linkingAny ? tapHandler : null
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.description: linked ? "linked" : "not linked"
        Accessible.onPressAction: {
            if (typeof providerRow.tapAction === "function")
                providerRow.tapAction();
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 12
            QelIcon {
                objectName: "providerIcon_" + providerRow.key
                asset: providerRow.icon
                size: 24
                tint: providerRow.linked ? ShellPalette.textPrimary : ShellPalette.accent
            }
            Text {
                objectName: "providerTitle_" + providerRow.key
                Layout.fillWidth: true
                text: providerRow.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: providerRow.linked ? ShellPalette.textPrimary : ShellPalette.accent
                font.pixelSize: 15
                font.weight: providerRow.linked ? Font.DemiBold : Font.Normal
            }
            QelSpinner {
                objectName: "providerSpinner_" + providerRow.key
                visible: providerRow.spinning
                size: 16
            }
        }
    }

    component ActionLine: RowLayout {
        id: actionLine
        property string title
        property string subtitle
        property string buttonText
        property var action: null
        property string namePrefix
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 12
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: actionLine.namePrefix + "Title"
                Layout.fillWidth: true
                text: actionLine.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: ShellPalette.textPrimary
                font.pixelSize: 15
            }
            Text {
                objectName: actionLine.namePrefix + "Subtitle"
                Layout.fillWidth: true
                text: actionLine.subtitle
                textFormat: Text.PlainText
                // At the window's narrowest a subtitle takes a second line
                // rather than losing its end.
                wrapMode: Text.Wrap
                color: ShellPalette.textMuted
                font.pixelSize: 13
            }
        }
        QelButton {
            objectName: actionLine.namePrefix + "Button"
            implicitHeight: 36
            cornerRadius: 18
            fill: ShellPalette.surfaceHigh
            textColor: ShellPalette.textPrimary
            text: actionLine.buttonText
            action: actionLine.action
        }
    }

    component TextAction: QelPressScale {
        id: textAction
        property string text
        property color color: ShellPalette.textSecondary
        Layout.fillWidth: true
        implicitHeight: 44
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: textAction.tapAction()

        Text {
            anchors.centerIn: parent
            text: textAction.text
            textFormat: Text.PlainText
            color: textAction.color
            font.pixelSize: 14
            font.weight: Font.Bold
            font.letterSpacing: 0.6
        }
    }

    Rectangle {
        id: card
        objectName: "menuCard"
        anchors.fill: parent
        color: ShellPalette.surface
        radius: 24
        border.color: ShellPalette.border
        border.width: 1

        // The card stands on the window's edge: square bottom corners.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: card.radius
            color: card.color
        }

        Item {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 64

            Rectangle {
                objectName: "menuGrabHandle"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 8
                width: 36
                height: 4
                radius: 2
                color: ShellPalette.textMuted
                opacity: 0.5
            }
            Text {
                objectName: "menuTitle"
                anchors.centerIn: parent
                anchors.verticalCenterOffset: 6
                text: "Меню"
                textFormat: Text.PlainText
                color: ShellPalette.textPrimary
                font.pixelSize: 18
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            QelCloseButton {
                objectName: "menuClose"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: 6
            }
        }

        Flickable {
            id: scroller
            objectName: "menuScroller"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            contentWidth: width
            contentHeight: body.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            ColumnLayout {
                id: body
                x: 20
                width: scroller.width - 40
                spacing: 0

                SectionTitle {
                    Layout.topMargin: 4
                    text: "Аккаунт"
                }
                Card {
                    objectName: "accountCard"
                    ProviderRow {
                        key: "telegram"
                        icon: "assets/24x24/telegram.svg"
                        title: drawer.model?.telegramTitle ?? ""
                        linked: drawer.model?.telegramLinked ?? false
                        tapHandler: () => drawer.model.linkTelegram()
                    }
                    Divider {}
                    ProviderRow {
                        key: "email"
                        icon: "assets/24x24/mail.svg"
                        title: drawer.model?.emailTitle ?? ""
                        linked: drawer.model?.emailLinked ?? false
                        tapHandler: () => drawer.model.linkEmail()
                    }
                    Divider {
                        visible: drawer.model?.appleLinked ?? false
                    }
                    ProviderRow {
                        key: "apple"
                        visible: drawer.model?.appleLinked ?? false
                        icon: "assets/24x24/apple.svg"
                        title: "Apple"
                        linked: true
                    }
                }

                SectionTitle {
                    text: "Баланс"
                }
                Card {
                    objectName: "balanceCard"
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        spacing: 12
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                objectName: "balanceDays"
                                Layout.fillWidth: true
                                text: drawer.model?.balanceText ?? ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: (drawer.model?.balanceLow ?? true) ? ShellPalette.error : ShellPalette.textPrimary
                                font.pixelSize: 26
                                font.weight: Font.Black
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            Text {
                                text: "доступно"
                                textFormat: Text.PlainText
                                color: ShellPalette.textMuted
                                font.pixelSize: 13
                            }
                        }
                        QelButton {
                            objectName: "balanceRenew"
                            implicitHeight: 40
                            cornerRadius: 20
                            fill: ShellPalette.contrast
                            textColor: ShellPalette.onContrast
                            text: "ПРОДЛИТЬ"
                            action: () => drawer.model.renew()
                        }
                    }
                }

                SectionTitle {
                    text: "Использование"
                }
                Card {
                    MenuRow {
                        objectName: "menuStats"
                        icon: "assets/24x24/signal-strong.svg"
                        title: "Статистика"
                        tapAction: () => drawer.model.openStats()
                    }
                }

                SectionTitle {
                    text: "Условия и поддержка"
                }
                Card {
                    objectName: "termsCard"
                    MenuRow {
                        objectName: "menuPrivacy"
                        icon: "assets/24x24/lock.svg"
                        title: "Политика конфиденциальности"
                        tapAction: () => drawer.model.openPrivacyPolicy()
                    }
                    Divider {}
                    MenuRow {
                        objectName: "menuTerms"
                        icon: "assets/24x24/file.svg"
                        title: "Условия использования"
                        tapAction: () => drawer.model.openTermsOfUse()
                    }
                    Divider {}
                    ActionLine {
                        namePrefix: "support"
                        title: "Есть вопросы?"
                        subtitle: "Напишите нам, если есть вопросы"
                        buttonText: "НАПИСАТЬ"
                        action: () => drawer.model.openSupport()
                    }
                    Divider {}
                    ActionLine {
                        namePrefix: "mail"
                        title: "Поддержка по почте"
                        subtitle: drawer.model?.supportEmail ?? ""
                        buttonText: "НАПИСАТЬ"
                        action: () => drawer.model.openEmailSupport()
                    }
                    Divider {}
                    ActionLine {
                        namePrefix: "logs"
                        title: "Отправить логи"
                        subtitle: "Для диагностики проблем"
                        buttonText: "ОТПРАВИТЬ"
                        action: () => drawer.model.sendLogs()
                    }
                }

                QelButton {
                    objectName: "menuLogout"
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    fill: ShellPalette.surfaceHigh
                    textColor: ShellPalette.textPrimary
                    text: "ВЫЙТИ ИЗ АККАУНТА"
                    action: () => drawer.model.showLogoutConfirmation()
                }
                TextAction {
                    objectName: "menuDeleteAccount"
                    Layout.topMargin: 8
                    text: "УДАЛИТЬ АККАУНТ"
                    color: ShellPalette.error
                    tapAction: () => drawer.model.showDeleteAccountWarning()
                }
                Text {
                    objectName: "menuVersion"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    topPadding: 8
                    bottomPadding: 8
                    text: drawer.model?.versionText ?? ""
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    color: ShellPalette.textMuted
                    font.pixelSize: 12
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text

                    MouseArea {
                        objectName: "menuVersionArea"
                        anchors.fill: parent
                        onClicked: drawer.model.onVersionTap()
                    }
                }
            }
        }
    }
}
