import QtQuick

// A page whose own gesture takes every tap on its surface, beside what its
// controls take, as the debug page's override gesture: counts them.
Rectangle {
    id: page

    property int taps: 0

    objectName: "gesturePage"
    color: "white"

    TapHandler {
        gesturePolicy: TapHandler.DragThreshold
        grabPermissions: PointerHandler.ApprovesTakeOverByAnything
        onTapped: page.taps++
    }
}
