import QtQuick
import Qel

// The round close button: a 44 x 44 tap area around a 32-px surfaceHigh
// circle with a border and the close icon at 20 px. Without `tapAction`
// a tap closes the route the button stands in, once: a later tap, or one
// after the route is gone, closes nothing else.
Item {
    id: close

    property var tapAction: null

    implicitWidth: 44
    implicitHeight: 44
    Accessible.role: Accessible.Button
    Accessible.onPressAction: close.act()

    // The id of the route this item is shown in, from the nearest route
    // container RouteHost made; -1 outside any route.
    function ownRouteId() {
        for (let item = close.parent; item; item = item.parent) {
            if (item.qelRouteId !== undefined)
                return item.qelRouteId;
        }
        return -1;
    }

    function closeOwnRoute() {
        const id = ownRouteId();
        if (id >= 0)
            Navigator.close(id);
    }

    function act() {
        if (typeof tapAction === "function")
            tapAction();
        else
            closeOwnRoute();
    }

    QelPressScale {
        anchors.fill: parent
        tapAction: close.act

        Rectangle {
            anchors.centerIn: parent
            width: 32
            height: 32
            radius: width / 2
            color: ShellPalette.surfaceHigh
            border.color: ShellPalette.border
            border.width: 1

            QelIcon {
                anchors.centerIn: parent
                asset: "assets/24x24/close.svg"
                size: 20
                tint: ShellPalette.textPrimary
            }
        }
    }
}
