import QtQuick
import Qel

// "Назад" with a left chevron, at the top left of a sign-in page.
QelPressScale {
    id: link

    property var action: null

    implicitWidth: row.implicitWidth + 8
    implicitHeight: 44
    tapAction: action

    Accessible.role: Accessible.Button
    Accessible.name: "Назад"
    Accessible.onPressAction: {
        if (typeof link.action === "function")
            link.action();
    }

    Row {
        id: row
        height: link.height
        spacing: 4

        QelIcon {
            anchors.verticalCenter: parent.verticalCenter
            asset: "assets/24x24/chevron-left.svg"
            size: 20
            tint: ShellPalette.textPrimary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Назад"
            textFormat: Text.PlainText
            color: ShellPalette.textPrimary
            font.pixelSize: 15
            font.weight: Font.Medium
        }
    }
}
