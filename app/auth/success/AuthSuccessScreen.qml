import QtQuick
import QtQuick.Layouts
import Qel

// The end of both sign-in roads.
AuthPage {
    id: view

    required property AuthSuccessScreen model

    Item {
        Layout.fillHeight: true
    }

    AuthStatusPlate {
        objectName: "successPlate"
        Layout.alignment: Qt.AlignHCenter
        tone: ShellPalette.success

        QelIcon {
            anchors.centerIn: parent
            asset: "assets/24x24/check.svg"
            size: 40
            tint: ShellPalette.success
        }
    }

    AuthStatusTexts {
        Layout.fillWidth: true
        Layout.topMargin: 28
        titleName: "successTitle"
        textName: "successText"
        title: "ВСЁ ОК, ТЫ\nАВТОРИЗОВАЛСЯ"
        text: view.model?.text ?? ""
    }

    Item {
        Layout.fillHeight: true
    }

    AuthButton {
        objectName: "successContinue"
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        text: "ПОГНАЛИ!"
        action: () => view.model.continueToMain()
    }
}
