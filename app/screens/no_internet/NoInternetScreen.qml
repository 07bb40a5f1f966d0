import QtQuick
import QtQuick.Layouts
import Qel

// The no-internet page: the grey badge, the title and text, and a retry
// that acts on every tap. It has no way back of its own.
Rectangle {
    id: page

    required property NoInternetScreenState model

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
            objectName: "noInternetBadge"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 80
            Layout.preferredHeight: 80
            tone: ShellPalette.textSecondary
            asset: "assets/24x24/close.svg"
            iconSize: 48
            glow: false
        }

        QelPageTexts {
            Layout.fillWidth: true
            Layout.topMargin: 24
            title: ShellStrings.noInternetTitle
            text: ShellStrings.noInternetText
            titleName: "noInternetTitle"
            textName: "noInternetText"
        }

        Item { Layout.fillHeight: true }

        QelSecondaryButton {
            objectName: "noInternetRetry"
            Layout.fillWidth: true
            text: ShellStrings.noInternetRetry
            action: () => page.model.retry()
        }
    }
}
