import QtQuick
import QtQuick.Layouts
import Qel

// While the sign-in is confirmed in Telegram.
AuthPage {
    id: view

    required property TelegramAuthPendingScreen model

    AuthBackLink {
        objectName: "pendingBack"
        action: () => view.model.goBack()
    }

    Item {
        Layout.fillHeight: true
    }

    AuthStatusPlate {
        objectName: "pendingPlate"
        Layout.alignment: Qt.AlignHCenter
        tone: ShellPalette.textPrimary

        QelIcon {
            objectName: "pendingSpinner"
            anchors.centerIn: parent
            asset: "assets/24x24/spinner-24.svg"
            size: 36
            tint: ShellPalette.textPrimary
            Accessible.role: Accessible.Animation

            NumberAnimation on rotation {
                from: 0
                to: 360
                duration: 3000
                loops: Animation.Infinite
                running: MotionSwitch.animationsEnabled && OnScreen.visible
            }
        }
    }

    AuthStatusTexts {
        Layout.fillWidth: true
        Layout.topMargin: 28
        titleName: "pendingTitle"
        textName: "pendingText"
        title: "ПОДТВЕРЖДАЕМ ВХОД"
        text: "Перейди в Телеграм и заверши авторизацию"
    }

    Item {
        Layout.fillHeight: true
    }

    AuthButton {
        objectName: "pendingBotButton"
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        text: "ВЕРНУТЬСЯ К БОТУ В ТГ"
        action: () => view.model.openTelegram()
    }
}
