import QtQuick
import Qel

// The home while the bootstrap decides the first screen: a plain page with
// a centred spinner.
Rectangle {
    objectName: "bootstrapPage"
    color: ShellPalette.background

    QelSpinner {
        objectName: "bootstrapSpinner"
        anchors.centerIn: parent
        size: 36
    }
}
