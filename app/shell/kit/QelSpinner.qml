import QtQuick
import Qel

// The spinning indicator: a turn every 750 ms while it is seen. It stands
// still while animations are switched off, and while it is hidden or its
// window is: turning unseen would only make the window draw.
QelIcon {
    id: spinner

    property color color: ShellPalette.accent

    asset: "assets/16x16/spinner-16.svg"
    size: 24
    tint: color
    width: size
    height: size
    Accessible.role: Accessible.Animation

    NumberAnimation on rotation {
        objectName: "spinnerTurn"
        from: 0
        to: 360
        duration: 750
        loops: Animation.Infinite
        running: MotionSwitch.animationsEnabled && OnScreen.visible
    }
}
