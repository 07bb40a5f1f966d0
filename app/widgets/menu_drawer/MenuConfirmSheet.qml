import QtQuick
import Qel

// A question of the menu in the shared sheet frame: the log-out sign in the
// error colour, the title, the text, the answer that stays and the one that
// goes on.
QelSheetFrame {
    id: sheet

    required property MenuConfirmSheet model

    inset: (model?.floating ?? false) ? 8 : 0
    badgeColor: ShellPalette.error
    badgeAsset: "assets/24x24/log-out.svg"
    badgeIconSize: 48
    title: model?.title ?? ""
    text: model?.text ?? ""
    buttons: [
        { text: sheet.model?.cancelText ?? "", objectName: "confirmSheetCancel",
          fill: ShellPalette.surfaceHigh, textColor: ShellPalette.textPrimary },
        { text: sheet.model?.confirmText ?? "", objectName: "confirmSheetConfirm",
          fill: (sheet.model?.danger ?? false) ? ShellPalette.error : ShellPalette.contrast,
          textColor: (sheet.model?.danger ?? false) ? ShellPalette.textPrimary : ShellPalette.onContrast,
          action: () => sheet.model.confirm() }
    ]
}
