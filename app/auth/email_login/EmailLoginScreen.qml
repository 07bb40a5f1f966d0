import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qel

// The e-mail road's address page.
AuthPage {
    id: view

    required property EmailLoginScreen model

    readonly property bool hasError: (model?.errorText ?? "") !== ""

    AuthBackLink {
        objectName: "emailBack"
        action: () => view.model.goBack()
    }

    AuthHeading {
        Layout.fillWidth: true
        Layout.topMargin: 24
        title: "УКАЖИ ПОЧТУ"
        text: "Мы отправим тебе код авторизации"
        namePrefix: "email"
    }

    TextField {
        id: field
        objectName: "emailField"
        Layout.fillWidth: true
        Layout.topMargin: 24
        Layout.preferredHeight: 48
        placeholderText: "Почта"
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        text: view.model?.email ?? ""
        color: ShellPalette.textPrimary
        placeholderTextColor: ShellPalette.textMuted
        font.pixelSize: 15
        leftPadding: 16
        rightPadding: clear.visible ? 44 : 16
        topPadding: 0
        bottomPadding: 0
        verticalAlignment: TextInput.AlignVCenter
        Accessible.name: "Почта"
        Accessible.description: text
        onTextEdited: view.model.edit(text)
        onAccepted: view.model.sendCode()
        background: Rectangle {
            radius: 12
            color: ShellPalette.surfaceRaised
            border.width: 1
            border.color: view.hasError ? ShellPalette.error : field.activeFocus ? Qt.rgba(1, 1, 1, 0.24)
                                                                               : ShellPalette.border
        }

        QelPressScale {
            id: clear
            objectName: "emailClear"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            visible: field.text !== ""
            tapAction: () => view.model.clear()
            Accessible.role: Accessible.Button
            Accessible.name: "Очистить"
            Accessible.onPressAction: view.model.clear()

            QelIcon {
                anchors.centerIn: parent
                asset: "assets/24x24/cross.svg"
                size: 16
                tint: ShellPalette.textMuted
            }
        }
    }

    Text {
        objectName: "emailError"
        Layout.fillWidth: true
        Layout.topMargin: 8
        visible: view.hasError
        text: view.model?.errorText ?? ""
        textFormat: Text.PlainText
        color: ShellPalette.error
        font.pixelSize: 13
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Item {
        Layout.fillHeight: true
        Layout.minimumHeight: 24
    }

    AuthButton {
        objectName: "emailSend"
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        text: "ПОЛУЧИТЬ КОД"
        busy: view.model?.busy ?? false
        action: () => view.model.sendCode()
    }

    Component.onCompleted: field.forceActiveFocus()
}
