import QtQuick
import Qel

// A tappable element that shrinks while pressed: 130 ms, ease-out, to
// `pressedScale`; on release it grows back and calls `tapAction` once.
// Without an action it handles no taps at all, so taps reach what lies
// beneath. With animations off it still acts, but does not shrink.
Item {
    id: press

    property var tapAction: null
    property real pressedScale: 0.96
    default property alias content: body.data

    // The size of the (first) child, as it would stand alone.
    implicitWidth: body.children.length > 0 ? body.children[0].implicitWidth : 0
    implicitHeight: body.children.length > 0 ? body.children[0].implicitHeight : 0
    transformOrigin: Item.Center
    scale: area.pressed && MotionSwitch.animationsEnabled ? pressedScale : 1.0

    Behavior on scale {
        enabled: MotionSwitch.animationsEnabled
        NumberAnimation {
            duration: 130
            // The ease-out curve (0.25, 0.1, 0.25, 1).
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.25, 0.1, 0.25, 1.0, 1.0, 1.0]
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: typeof press.tapAction === "function"
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: press.tapAction()
    }

    Item {
        id: body
        anchors.fill: parent
    }
}
