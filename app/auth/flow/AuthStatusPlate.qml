import QtQuick
import Qel

// The large centred plate of a sign-in status page: an outline in the
// state's colour around its sign.
Rectangle {
    id: plate

    property color tone: ShellPalette.textPrimary
    default property alias sign: inner.data

    implicitWidth: 96
    implicitHeight: 96
    radius: 28
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.08)
    border.width: 2
    border.color: tone

    Item {
        id: inner
        anchors.fill: parent
    }
}
