import QtQuick
import Qel

// Draws the navigator's stack, bottom first. Every route keeps its view while
// it is in the stack, so a covered page keeps its state; a page under another
// page is only hidden. Sheets and dialogs are drawn over their own barrier.
// The snack bars lie over every route, above the current sheet or dialog so
// that they never hide its buttons.
Item {
    id: host
    objectName: "routeHost"

    required property Navigator navigator
    // The top of the current route's sheet or dialog; the host's bottom when
    // the current route is a page.
    property real overlayTop: height

    // The routes, in a layer of their own below the snack bars.
    Item {
        anchors.fill: parent

        Repeater {
            model: host.navigator

            delegate: Item {
                id: entry

                required property Route route
                required property int index

                objectName: "route:" + entry.route.name
                width: host.width
                height: host.height
                z: entry.index
                visible: !entry.route.covered

                Binding {
                    target: host
                    property: "overlayTop"
                    when: entry.route.current
                    value: entry.route.overlay ? view.y : host.height
                    restoreMode: Binding.RestoreNone
                }

                Rectangle {
                    id: barrier
                    objectName: "routeBarrier"
                    anchors.fill: parent
                    visible: entry.route.overlay
                    color: entry.route.barrierColor

                    MouseArea {
                        objectName: "routeBarrierArea"
                        anchors.fill: parent
                        onClicked: entry.route.dismiss(Route.TapOutside)
                    }
                }

                Loader {
                    id: view
                    objectName: "routeView"
                    focus: entry.route.current
                    x: entry.route.kind === Route.Dialog ? (entry.width - width) / 2 : 0
                    y: entry.route.kind === Route.Sheet ? entry.height - height
                       : entry.route.kind === Route.Dialog ? (entry.height - height) / 2 : 0
                    width: entry.route.kind === Route.Dialog ? implicitWidth : entry.width
                    height: entry.route.overlay ? implicitHeight : entry.height

                    // A press on the sheet or dialog itself is neither a tap
                    // outside nor one for the routes beneath: this area takes
                    // what no control of the view took. The drag handler is its
                    // own: a handler that wants a press marks it taken, and the
                    // items further down then see it no more, only their
                    // handlers do. On the view, it let every press on the sheet
                    // pass this area and the barrier to the gestures and swiping
                    // views of the pages under it.
                    MouseArea {
                        anchors.fill: parent
                        z: -1
                        enabled: entry.route.overlay

                        DragHandler {
                            enabled: entry.route.dragDismissible
                            target: null
                            xAxis.enabled: false
                            onActiveChanged: {
                                if (!active && centroid.scenePosition.y - centroid.scenePressPosition.y > view.height / 3)
                                    entry.route.dismiss(Route.Drag)
                            }
                        }
                    }

                    Component.onCompleted: {
                        const model = entry.route.model
                        setSource(entry.route.view, model ? { model: model } : {})
                    }
                    // A view that declares `property Route route` gets its own
                    // route, so its controls close it by id, never "the top".
                    onLoaded: {
                        if ("route" in item)
                            item.route = entry.route
                        entry.route.viewCreated(item)
                    }
                }
            }
        }
    }

    QelSnackBarHost {
        anchors.fill: parent
        floor: host.overlayTop
    }

    Shortcut {
        sequences: [StandardKey.Cancel, StandardKey.Back]
        onActivated: host.navigator.back()
    }
}
