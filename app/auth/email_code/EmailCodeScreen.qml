import QtQuick
import QtQuick.Layouts
import Qel

// The e-mail road's code page.
AuthPage {
    id: view

    required property EmailCodeScreen model

    readonly property bool hasError: (model?.errorText ?? "") !== ""

    AuthBackLink {
        objectName: "codeBack"
        action: () => view.model.goBack()
    }

    AuthHeading {
        Layout.fillWidth: true
        Layout.topMargin: 24
        title: "ВВЕДИ КОД"
        namePrefix: "code"
    }

    Flow {
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 0

        Text {
            objectName: "codeSentTo"
            text: "Отправили 6-ти значный код на почту "
            textFormat: Text.PlainText
            color: ShellPalette.textSecondary
            font.pixelSize: 15
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "codeEmail"
            width: Math.min(implicitWidth, parent.width)
            text: view.model?.email ?? ""
            textFormat: Text.PlainText
            color: ShellPalette.textPrimary
            font.pixelSize: 15
            font.weight: Font.Medium
            // The whole address, so the user can check where the code went.
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    CodeBoxes {
        id: boxes
        Layout.fillWidth: true
        Layout.topMargin: 24
        entry: view.model?.code ?? null
        error: view.hasError
        namePrefix: "code"
    }

    Text {
        objectName: "codeError"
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
        objectName: "codeResend"
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        text: view.model?.resendText ?? ""
        busy: view.model?.busy ?? false
        enabled: view.model?.resendEnabled ?? false
        action: () => view.model.resendCode()
    }

    Connections {
        target: view.model
        function onFocusRequested() {
            boxes.focusField();
        }
    }

    Component.onCompleted: boxes.focusField()
}
