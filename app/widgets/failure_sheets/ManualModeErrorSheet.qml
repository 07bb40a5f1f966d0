import QtQuick
import Qel

// After a failed connect with a region chosen.
QelSheetFrame {
    id: sheet
    required property FailureSheetModel model

    badgeColor: ShellPalette.error
    badgeAsset: "assets/24x24/close.svg"
    badgeIconSize: 48
    title: ShellStrings.manualErrorTitle
    text: ShellStrings.manualErrorText
    buttons: {
        const automatic = { text: ShellStrings.manualErrorAutoServer, secondary: true,
                            objectName: "automaticServerButton",
                            action: () => sheet.model.act("automaticServer") };
        if (!sheet.model?.offers("otherServer"))
            return [automatic];
        return [automatic, { text: ShellStrings.manualErrorOtherServer, objectName: "otherServerButton",
                             action: () => sheet.model.act("otherServer") }];
    }
}
