import QtQuick
import QtQuick.Layouts
import Qel

// One body of the send-logs sheet: the glow plate, the title and the text,
// then what the phase adds. Shown only in its own phase; the change of
// phase cross-fades the bodies.
Item {
    id: body

    property bool current: false
    property color plateColor: ShellPalette.accent
    property string plateAsset
    property string title
    property string text
    property alias plate: plate
    default property alias extra: extraColumn.data

    implicitHeight: column.implicitHeight
    opacity: current ? 1 : 0
    visible: opacity > 0
    enabled: current

    Behavior on opacity {
        enabled: MotionSwitch.animationsEnabled
        NumberAnimation { duration: 180 }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        QelGlowPlate {
            id: plate
            objectName: body.objectName + "Plate"
            Layout.alignment: Qt.AlignHCenter
            color: body.plateColor
            asset: body.plateAsset
        }

        Text {
            objectName: body.objectName + "Title"
            Layout.fillWidth: true
            Layout.topMargin: 20
            text: body.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: ShellPalette.textPrimary
            font.pixelSize: 22
            font.weight: Font.Bold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: body.objectName + "Text"
            Layout.fillWidth: true
            Layout.topMargin: 10
            text: body.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: ShellPalette.textSecondary
            font.pixelSize: 15
            lineHeight: 1.2
            Accessible.name: text
        }

        ColumnLayout {
            id: extraColumn
            Layout.fillWidth: true
            spacing: 0
        }
    }
}
