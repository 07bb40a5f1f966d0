import QtQuick
import Qel

// The rounded badge of the information, error and state pages: a faint
// fill and outline in `color`, an optional pattern behind the icon, and the
// icon in `color` over a soft glow of itself. Items given as children
// (a spinner) stand in its centre.
Rectangle {
    id: badge

    property color tone: ShellPalette.accent
    property string asset: "assets/24x24/close.svg"
    property int iconSize: 48
    // A faint pattern behind the icon ("" for none).
    property string pattern: ""
    property bool glow: true
    property real fillAlpha: 0.12
    property alias iconName: icon.objectName

    implicitWidth: 80
    implicitHeight: 80
    radius: width * 0.3
    color: Qt.rgba(tone.r, tone.g, tone.b, fillAlpha)
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.3)
    border.width: 1
    clip: true

    QelIcon {
        anchors.centerIn: parent
        visible: badge.pattern !== ""
        asset: badge.pattern
        size: Math.max(badge.width, badge.height)
        opacity: 0.02
    }
    QelIcon {
        anchors.centerIn: parent
        visible: badge.glow && badge.asset !== ""
        asset: badge.asset
        size: badge.iconSize
        tint: badge.tone
        blur: 8
        opacity: 0.6
    }
    QelIcon {
        id: icon
        anchors.centerIn: parent
        visible: badge.asset !== ""
        asset: badge.asset
        size: badge.iconSize
        tint: badge.tone
    }
}
