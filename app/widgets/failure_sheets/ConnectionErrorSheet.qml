import QtQuick
import QtQuick.Layouts
import Qel

// After a failed connect with the automatic server choice.
QelSheetFrame {
    id: sheet
    required property FailureSheetModel model

    badgeColor: ShellPalette.error
    badgeAsset: "assets/24x24/close.svg"
    badgeIconSize: 48
    title: ShellStrings.connectionErrorTitle
    buttons: {
        const reconnect = { text: ShellStrings.connectionErrorReconnect, secondary: true,
                            objectName: "reconnectButton",
                            action: () => sheet.model.act("reconnect") };
        if (!sheet.model?.offers("chooseServer"))
            return [reconnect];
        return [{ text: ShellStrings.connectionErrorChooseServer, objectName: "chooseServerButton",
                  action: () => sheet.model.act("chooseServer") }, reconnect];
    }

    // The text with the support link in the same line; both are our own
    // constants, so they may be styled.
    Text {
        objectName: "connectionErrorText"
        Layout.fillWidth: true
        Layout.topMargin: 10
        textFormat: Text.StyledText
        text: ShellStrings.connectionErrorText + "<a href=\"support\">"
              + ShellStrings.connectionErrorSupportLink + "</a>"
        linkColor: ShellPalette.accent
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: ShellPalette.textSecondary
        font.pixelSize: 15
        lineHeight: 1.2
        onLinkActivated: sheet.model.act("support")
        Accessible.role: Accessible.StaticText
        Accessible.name: ShellStrings.connectionErrorText + ShellStrings.connectionErrorSupportLink

        HoverHandler {
            enabled: parent.hoveredLink !== ""
            cursorShape: Qt.PointingHandCursor
        }
    }
}
