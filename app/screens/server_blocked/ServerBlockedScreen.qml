import QtQuick
import QtQuick.Layouts
import Qel

// The server-blocked page: the badge, the mode's title and text, and at the
// bottom retry, change connection (where the product allows it) and
// support. It has no way back of its own.
Rectangle {
    id: page

    required property ServerBlockedScreenState model

    color: ShellPalette.background

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 24
        anchors.bottomMargin: 24
        spacing: 0

        Item { Layout.fillHeight: true }

        QelBadge {
            objectName: "blockedBadge"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 80
            Layout.preferredHeight: 80
            tone: ShellPalette.error
            asset: "assets/24x24/close.svg"
            iconSize: 48
            pattern: "assets/button-pattern.svg"
        }

        QelPageTexts {
            Layout.fillWidth: true
            Layout.topMargin: 24
            title: page.model?.title ?? ""
            text: page.model?.text ?? ""
            titleName: "blockedTitle"
            textName: "blockedText"
        }

        Item { Layout.fillHeight: true }

        QelPrimaryButton {
            objectName: "blockedRetry"
            Layout.fillWidth: true
            text: ShellStrings.blockedRetry
            busy: page.model?.retryBusy ?? false
            action: () => page.model._handleRetry()
        }
        QelButton {
            objectName: "blockedChangeConnection"
            Layout.fillWidth: true
            Layout.topMargin: 12
            visible: page.model?.showChangeConnection ?? false
            fill: ShellPalette.surfaceHigh
            textColor: ShellPalette.textPrimary
            text: ShellStrings.blockedChangeConnection
            action: () => page.model.openChangeConnection()
        }
        QelSecondaryButton {
            objectName: "blockedSupport"
            Layout.fillWidth: true
            Layout.topMargin: 12
            text: ShellStrings.blockedWriteSupport
            action: () => page.model.openSupport()
        }
    }
}
