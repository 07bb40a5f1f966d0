import QtQuick
import Qel

// The payment-pending note or the purchase error: badge, text and one
// button; the button and the close button close the sheet.
QelSheetFrame {
    id: note

    required property PaymentNote model

    badgeColor: model?.badgeColor ?? ShellPalette.accent
    badgeAsset: model?.badgeAsset ?? ""
    badgeIconSize: 40
    title: model?.title ?? ""
    text: model?.text ?? ""
    buttons: [{ text: model?.buttonText ?? "", objectName: "paymentNoteOk" }]
}
