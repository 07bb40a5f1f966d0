import QtQuick
import Qel

// The application's root: the root navigator's routes, on the background.
Rectangle {
    id: root
    objectName: "rootView"

    required property ShellAppState shell

    color: ShellPalette.background

    RouteHost {
        anchors.fill: parent
        navigator: root.shell.navigator
    }
}
