import QtQuick
import QtQuick.Layouts
import Qel

// A new version without an installer checksum: the link, and "ПОТОМ" unless
// the update is required. A required one has no way to close.
QelSheetFrame {
    id: sheet
    objectName: "updatePrompt"

    required property UpdatePromptModel model
    property Route route

    closable: !(model?.required ?? true)
    badgeColor: ShellPalette.accent
    badgeAsset: "assets/24x24/system-update.svg"
    badgeIconSize: 40
    title: model?.title ?? ""
    text: model?.message ?? ""

    QelPrimaryButton {
        objectName: "updateButton"
        Layout.fillWidth: true
        Layout.topMargin: 24
        text: sheet.model?.updateLabel ?? ""
        action: () => {
            if (sheet.model.update())
                sheet.route?.close();
        }
    }

    QelSecondaryButton {
        objectName: "laterButton"
        Layout.fillWidth: true
        Layout.topMargin: 10
        visible: !(sheet.model?.required ?? true)
        text: sheet.model?.laterLabel ?? ""
        action: () => {
            sheet.model.later();
            sheet.route?.close();
        }
    }
}
