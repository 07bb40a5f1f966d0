import QtQuick
import QtQuick.Layouts
import Qel

// The first page of the sign-in flow.
AuthPage {
    id: view

    required property WelcomeScreen model

    readonly property int logoSide: (view.model?.logoSide(height) ?? 0)

    Item {
        Layout.preferredHeight: (view.model?.gapAboveLogo(view.height) ?? 0)
    }

    Item {
        objectName: "welcomeLogoBlock"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: view.logoSide
        Layout.preferredHeight: view.logoSide

        QelIcon {
            readonly property real side: view.logoSide * 2.5
            x: (parent.width - width) / 2
            y: (parent.height - height) / 2 + view.logoSide * 0.16
            asset: "assets/connected-bg.svg"
            size: side
            blur: Math.round(view.logoSide * 0.31)
            width: side + 2 * blur * 3
            height: width
        }
        QelIcon {
            objectName: "welcomeLogo"
            anchors.fill: parent
            asset: "assets/connected.svg"
            size: view.logoSide
        }
    }

    Item {
        Layout.preferredHeight: (view.model?.gapBelowLogo(view.height) ?? 0)
    }

    Repeater {
        model: view.model?.features ?? []

        RowLayout {
            required property var modelData
            required property int index

            objectName: "welcomeFeature" + index
            Layout.fillWidth: true
            Layout.topMargin: index === 0 ? 0 : (view.model?.featureGap(view.height) ?? 0)
            spacing: 16

            Rectangle {
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                radius: 14
                color: ShellPalette.surfaceRaised
                border.width: 1
                border.color: ShellPalette.border

                QelIcon {
                    anchors.centerIn: parent
                    asset: modelData.icon
                    size: 22
                    tint: ShellPalette.accent
                }
            }
            // A Column, not a layout: its wrapped texts follow their width,
            // so a row is as high as its lines at the first frame too.
            Column {
                Layout.fillWidth: true
                spacing: 4

                Text {
                    width: parent.width
                    text: modelData.title.toUpperCase()
                    textFormat: Text.PlainText
                    color: ShellPalette.textPrimary
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    wrapMode: Text.WordWrap
                }
                Text {
                    width: parent.width
                    text: modelData.subtitle
                    textFormat: Text.PlainText
                    color: ShellPalette.textSecondary
                    font.pixelSize: 13
                    wrapMode: Text.WordWrap
                }
            }
        }
    }

    Item {
        Layout.fillHeight: true
        Layout.minimumHeight: 24
    }

    Text {
        objectName: "welcomeLegal"
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        color: ShellPalette.textMuted
        font.pixelSize: 12
        linkColor: ShellPalette.textSecondary
        // Our own words only; the two links open the documents.
        textFormat: Text.StyledText
        text: "Регистрируясь, ты соглашаешься c <a href=\"terms\">условиями использования</a>"
              + " и <a href=\"privacy\">политикой конфиденциальности</a>"
        Accessible.role: Accessible.StaticText
        Accessible.name: "Регистрируясь, ты соглашаешься c условиями использования и политикой конфиденциальности"
        onLinkActivated: link => link === "terms" ? view.model.openTerms() : view.model.openPrivacy()

        HoverHandler {
            cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }

    AuthButton {
        objectName: "welcomeEmailButton"
        Layout.fillWidth: true
        outlined: true
        icon: "assets/email.svg"
        text: "ВОЙТИ ЧЕРЕЗ ПОЧТУ"
        action: () => view.model.loginViaEmail()
    }

    AuthButton {
        objectName: "welcomeTelegramButton"
        Layout.fillWidth: true
        Layout.topMargin: 12
        icon: "assets/telegram.svg"
        text: "ВОЙТИ ЧЕРЕЗ ТГ"
        busy: view.model?.telegramBusy ?? false
        enabled: !busy
        action: () => view.model.loginViaTelegram()
    }

    QelPressScale {
        objectName: "welcomeSupport"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 12
        Layout.preferredHeight: 36
        Layout.preferredWidth: supportLine.implicitWidth + 16
        tapAction: () => view.model.openSupport()
        Accessible.role: Accessible.Link
        Accessible.name: "Не получается зайти? Напиши нам"
        Accessible.onPressAction: view.model.openSupport()

        Row {
            id: supportLine
            anchors.centerIn: parent
            Text {
                text: "Не получается зайти? "
                textFormat: Text.PlainText
                color: ShellPalette.textSecondary
                font.pixelSize: 13
            }
            Text {
                text: "Напиши нам"
                textFormat: Text.PlainText
                color: ShellPalette.accent
                font.pixelSize: 13
                font.weight: Font.Medium
            }
        }
    }
}
