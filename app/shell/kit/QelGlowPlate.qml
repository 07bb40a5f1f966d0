import QtQuick
import QtQuick.Shapes
import Qel

// An 80 x 80 plate that glows in `color`: a radial glow, a 1-px outline and
// an icon in that colour in its middle. It fills from the bottom with the
// colour at 28 % to `fill` (0..1) of its height; changes of the fill take
// 220 ms, easing out.
Item {
    id: plate

    property color color: ShellPalette.accent
    property string asset
    property int iconSize: 48
    property real fill: 0

    implicitWidth: 80
    implicitHeight: 80

    function tone(alpha) {
        return Qt.rgba(plate.color.r, plate.color.g, plate.color.b, alpha);
    }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: plate.width / 2
                centerY: plate.height / 2
                centerRadius: plate.width / 2
                focalX: centerX
                focalY: centerY
                GradientStop { position: 0.0; color: plate.tone(0.28) }
                GradientStop { position: 1.0; color: plate.tone(0.0) }
            }
            PathAngleArc {
                centerX: plate.width / 2
                centerY: plate.height / 2
                radiusX: plate.width / 2
                radiusY: plate.height / 2
                startAngle: 0
                sweepAngle: 360
            }
        }
    }

    // Clips a plate-shaped fill at its top edge, so the bottom corners stay
    // rounded at every height.
    Item {
        objectName: "glowPlateFill"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: plate.height * Math.max(0, Math.min(1, plate.fill))
        clip: true

        Behavior on height {
            enabled: MotionSwitch.animationsEnabled
            NumberAnimation {
                duration: 220
                easing.type: Easing.OutCubic
            }
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: plate.height
            radius: 24
            color: plate.tone(0.28)
        }
    }

    Rectangle {
        objectName: "glowPlateOutline"
        anchors.fill: parent
        radius: 24
        color: "transparent"
        border.width: 1
        border.color: plate.tone(0.6)
    }

    QelIcon {
        objectName: "glowPlateIcon"
        anchors.centerIn: parent
        visible: plate.asset !== ""
        asset: plate.asset
        size: plate.iconSize
        tint: plate.color
    }
}
