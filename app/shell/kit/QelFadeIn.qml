import QtQuick
import Qel

// Fades its content in and slides it up from 0.08 of its height below its
// place, once, `delay` ms after it is made (on the Scheduler). A fade-in
// that is gone before its delay ends does nothing. With animations off the
// content stands in its place at once.
Item {
    id: fade

    property int delay: 0
    property int duration: 250
    default property alias content: body.data

    // 0 before the start, 1 in place.
    property real progress: MotionSwitch.animationsEnabled ? 0 : 1

    // The size of the (first) child, as it would stand alone.
    implicitWidth: body.children.length > 0 ? body.children[0].implicitWidth : 0
    implicitHeight: body.children.length > 0 ? body.children[0].implicitHeight : 0

    Item {
        id: body
        width: fade.width
        height: fade.height
        opacity: fade.progress
        transform: Translate {
            y: (1 - fade.progress) * 0.08 * body.height
        }
    }

    NumberAnimation {
        id: animation
        target: fade
        property: "progress"
        from: 0
        to: 1
        duration: fade.duration
        // The ease-out curve (0.25, 0.1, 0.25, 1).
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.25, 0.1, 0.25, 1.0, 1.0, 1.0]
    }

    SchedulerTimer {
        id: wait
        interval: fade.delay
        onTriggered: animation.start()
    }

    Component.onCompleted: {
        if (!MotionSwitch.animationsEnabled)
            return;
        if (delay <= 0)
            animation.start();
        else
            wait.start();
    }
}
