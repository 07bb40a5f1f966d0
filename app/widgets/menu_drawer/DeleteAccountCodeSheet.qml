import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qel

// The code from the deletion letter, in the shared sheet frame; the sheet
// stays open on failure so the code can be corrected.
QelSheetFrame {
    id: sheet

    required property DeleteAccountCodeSheet model

    readonly property bool busy: model?.busy ?? false

    inset: 8
    badgeColor: ShellPalette.error
    badgeAsset: "assets/24x24/log-out.svg"
    badgeIconSize: 48
    title: "ВВЕДИТЕ КОД"
    text: "Мы отправили код на " + (model?.email ?? "") + ". После подтверждения аккаунт уйдёт на удаление через 14 дней."

    TextField {
        id: field
        objectName: "deleteCodeField"
        Layout.fillWidth: true
        Layout.topMargin: 20
        Layout.preferredHeight: 52
        focus: true
        maximumLength: 6
        validator: RegularExpressionValidator {
            regularExpression: /[0-9]{0,6}/
        }
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
        horizontalAlignment: TextInput.AlignHCenter
        verticalAlignment: TextInput.AlignVCenter
        color: ShellPalette.textPrimary
        placeholderTextColor: ShellPalette.textMuted
        font.pixelSize: 20
        font.letterSpacing: 6
        topPadding: 0
        bottomPadding: 0
        Accessible.name: "Код из письма"
        Accessible.description: text
        onAccepted: sheet.model.confirm(text)
        background: Rectangle {
            radius: 12
            color: ShellPalette.surfaceRaised
            border.width: 1
            border.color: field.activeFocus ? ShellPalette.error : ShellPalette.border
        }
        Component.onCompleted: forceActiveFocus()

        // The style hides the hint of a centred field while it has the
        // focus, and this one always has it: the hint is drawn here, for as
        // long as the field is empty.
        Text {
            objectName: "deleteCodeHint"
            anchors.fill: parent
            visible: field.length === 0 && field.preeditText === ""
            text: "••••••"
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: ShellPalette.textMuted
            font: field.font
        }
    }

    Text {
        objectName: "deleteCodeError"
        Layout.fillWidth: true
        Layout.topMargin: 8
        visible: (sheet.model?.errorText ?? "") !== ""
        text: sheet.model?.errorText ?? ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: ShellPalette.error
        font.pixelSize: 13
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    QelButton {
        objectName: "deleteCodeConfirm"
        Layout.fillWidth: true
        Layout.topMargin: 20
        text: "УДАЛИТЬ"
        fill: sheet.busy ? "#7A1D1D" : ShellPalette.error
        textColor: ShellPalette.textPrimary
        busy: sheet.busy
        action: () => sheet.model.confirm(field.text)
    }
}
