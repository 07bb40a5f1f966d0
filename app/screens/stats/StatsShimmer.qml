import QtQuick
import QtQuick.Shapes
import Qel

// A placeholder block of the statistics skeleton: a rounded shape whose
// lighter band sweeps from left to right every 1500 ms: the gradient
// surface, surfaceHigh, surface runs between a start that moves from half a
// width left of the block to 1.5 widths right of its left edge, and an end
// one width further on.
Item {
    id: shimmer

    property real t: 0
    readonly property real radius: height >= 40 ? 16 : 6

    implicitHeight: 14

    NumberAnimation on t {
        from: 0
        to: 1
        duration: 1500
        loops: Animation.Infinite
        running: MotionSwitch.animationsEnabled && OnScreen.visible
    }

    Shape {
        anchors.fill: parent

        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: (2 * shimmer.t - 0.5) * shimmer.width
                x2: (2 * shimmer.t + 0.5) * shimmer.width
                y1: 0
                y2: 0
                spread: ShapeGradient.PadSpread
                GradientStop { position: 0.25; color: ShellPalette.surface }
                GradientStop { position: 0.5; color: ShellPalette.surfaceHigh }
                GradientStop { position: 0.75; color: ShellPalette.surface }
            }
            PathSvg {
                readonly property real w: shimmer.width
                readonly property real h: shimmer.height
                readonly property real r: Math.min(shimmer.radius, w / 2, h / 2)
                path: "M " + r + " 0 H " + (w - r) + " A " + r + " " + r + " 0 0 1 " + w + " " + r
                      + " V " + (h - r) + " A " + r + " " + r + " 0 0 1 " + (w - r) + " " + h
                      + " H " + r + " A " + r + " " + r + " 0 0 1 0 " + (h - r)
                      + " V " + r + " A " + r + " " + r + " 0 0 1 " + r + " 0 Z"
            }
        }
    }
}
