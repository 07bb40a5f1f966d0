import QtQuick
import Qel

// The connect control without days left: the way to the tariffs.
QelSheetFrame {
    id: sheet
    required property FailureSheetModel model

    badgeColor: ShellPalette.accent
    badgeAsset: "assets/24x24/lock-clock.svg"
    badgeIconSize: 48
    title: ShellStrings.subscriptionEndedTitle
    text: ShellStrings.subscriptionEndedText
    buttons: [{ text: ShellStrings.subscriptionEndedRenew, objectName: "subscriptionRenewButton",
                action: () => sheet.model.act("renew") }]
}
