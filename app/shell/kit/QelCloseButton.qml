import QtQuick
import Qel

// The round close button: a 44 x 44 tap area around a 32-px surfaceHigh
// circle with a border and the close icon (20 px unless set). Without `tapAction`
// a tap closes the route the button stands in, once: a later tap, or one
// after the route is gone, closes nothing else.
Item {
    id: close

    property var tapAction: null
    property int iconSize: 20

    implicitWidth: 44
    implicitHeight: 44
    Accessible.role: Accessible.Button
    Accessible.onPressAction: close.act()

    // The route this button is shown in: the nearest item above it that
    // holds one (the view's `route`, or the route host's entry).
    function ownRoute() {
        for (let item = close.parent; item; item = item.parent) {
            const route = item.route;
            if (route && typeof route.close === "function")
                return route;
        }
        return null;
    }

    // Closing a route is idempotent: a second or late close does nothing.
    function closeOwnRoute() {
        const route = ownRoute();
        if (route)
            route.close();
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
                size: close.iconSize
                tint: ShellPalette.textPrimary
            }
        }
    }
}
