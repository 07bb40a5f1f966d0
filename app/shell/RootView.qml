import QtQuick
import QtQuick.Controls.Material
import Qel

// The application's root: a spinner while the bootstrap decides the first
// screen.
Rectangle {
    id: root
    objectName: "rootView"

    required property ShellAppState shell

    color: ShellPalette.background
    Material.theme: Material.Dark

    BusyIndicator {
        objectName: "bootstrapSpinner"
        anchors.centerIn: parent
        running: root.shell.waiting
        visible: running
    }
}
