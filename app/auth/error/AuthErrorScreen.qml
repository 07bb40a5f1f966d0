import QtQuick
import QtQuick.Layouts
import Qel

// The sign-in flow's failure page.
AuthPage {
    id: view

    required property AuthErrorScreen model

    AuthBackLink {
        objectName: "errorBack"
        action: () => view.model.goBack()
    }

    Item {
        Layout.fillHeight: true
    }

    AuthStatusPlate {
        objectName: "errorPlate"
        Layout.alignment: Qt.AlignHCenter
        tone: ShellPalette.error

        QelIcon {
            anchors.centerIn: parent
            asset: "assets/24x24/cross.svg"
            size: 40
            tint: ShellPalette.error
        }
    }

    AuthStatusTexts {
        Layout.fillWidth: true
        Layout.topMargin: 28
        titleName: "errorTitle"
        textName: "errorSubtitle"
        title: view.model?.title ?? ""
        text: view.model?.subtitle ?? ""
    }

    Item {
        Layout.fillHeight: true
    }

    AuthButton {
        objectName: "errorButton"
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        text: view.model?.buttonText ?? ""
        action: () => view.model.mainAction()
    }
}
