import QtQuick
import QtQuick.Controls
import Qel

// Draws the navigator's stack, bottom first. Every route keeps its view while
// it is in the stack, so a covered page keeps its state; a page under another
// page is only hidden. Sheets and dialogs are drawn over their own barrier.
// The snack bars lie over every route, above the current sheet or dialog so
// that they never hide its buttons.
//
// While animations are on, routes move in the style's own transitions: a
// page pushed on top slides in as the page it covers slides out, a page
// uncovered by a pop slides back in, and a sheet or dialog grows in over its
// fading barrier; a route that goes moves out the same ways. Each move ends
// with the route at rest in its place, or gone.
Item {
    id: host
    objectName: "routeHost"

    required property Navigator navigator
    // The top of the current route's sheet or dialog; the host's bottom when
    // the current route is a page.
    property real overlayTop: height
    // A route is moving in or out.
    readonly property bool moving: styleStack.pushEnter.running || styleStack.pushExit.running
                                   || styleStack.popEnter.running || styleStack.popExit.running
                                   || stylePopup.enter.running || stylePopup.exit.running

    // The style's transitions of pages and of popups; neither is shown.
    StackView {
        id: styleStack
        width: host.width
        height: host.height
        visible: false
    }
    Popup {
        id: stylePopup
    }

    // The routes, in a layer of their own below the snack bars. Each
    // route's drawing belongs to the layer, not to the navigator's row: a
    // route that goes stays drawn while it moves out.
    Item {
        id: routeLayer
        anchors.fill: parent

        Repeater {
            model: host.navigator

            delegate: Item {
                id: row

                required property Route route
                required property int index

                property Item stage: null

                onIndexChanged: {
                    if (row.stage)
                        row.stage.z = row.index
                }
                Component.onCompleted: row.stage = routeStage.createObject(routeLayer, {
                    route: row.route, z: row.index, entering: row.index > 0 })
                Component.onDestruction: {
                    if (row.stage)
                        row.stage.leave()
                }
            }
        }
    }

    Component {
        id: routeStage

        Item {
            id: entry

            // Null once the navigator is gone.
            required property Route route
            // False for the first route, which is there from the start.
            required property bool entering
            // Out of the stack, moving out.
            property bool leaving: false
            readonly property bool covered: entry.route?.covered ?? false
            readonly property bool overlay: entry.route?.overlay ?? false
            readonly property int kind: entry.route?.kind ?? Route.Page
            // Still drawn while it slides out under a page pushed over it.
            property bool leavingSight: false
            // The transition it leaves in.
            property Transition exit: null

            objectName: entry.leaving ? "leavingRoute" : "route:" + (entry.route?.name ?? "")
            width: host.width
            height: host.height
            enabled: !entry.leaving
            visible: !entry.covered || entry.leavingSight || entry.leaving

            // Runs `transition` over the properties that `state` sets.
            // Both states hold the values at rest, so a move that is cut
            // short leaves the route in its place.
            function move(transition, state) {
                if (!MotionSwitch.animationsEnabled)
                    return
                entry.rest()
                entry.transitions = [transition]
                entry.state = state
            }
            // Stops a move where it is. A move left running as its route
            // goes would count as running for good.
            function rest() {
                entry.transitions = []
                entry.state = ""
            }
            // The route left the stack: a route in sight moves out (one
            // covered by the page that replaces it goes on sliding away),
            // any other goes at once, as every route does while the
            // navigator itself goes.
            function leave() {
                entry.leaving = true
                const shown = !entry.covered || entry.leavingSight
                if (!MotionSwitch.animationsEnabled || !shown || !host.navigator || host.navigator.depth === 0) {
                    entry.rest()
                    entry.destroy()
                } else if (entry.covered) {
                    entry.exit = styleStack.pushExit
                } else {
                    entry.exit = entry.overlay ? stylePopup.exit : styleStack.popExit
                    entry.move(entry.exit, entry.overlay ? "growing" : "sliding")
                }
            }
            Component.onDestruction: entry.rest()

            states: [
                State {
                    name: "sliding"
                    PropertyChanges { target: entry; x: 0; opacity: 1 }
                },
                State {
                    name: "growing"
                    PropertyChanges { target: view; scale: 1; opacity: 1 }
                    PropertyChanges { target: barrier; opacity: 1 }
                }
            ]

            onCoveredChanged: {
                if (entry.leaving)
                    return
                entry.leavingSight = entry.covered && MotionSwitch.animationsEnabled
                entry.move(entry.covered ? styleStack.pushExit : styleStack.popEnter, "sliding")
            }
            Component.onCompleted: {
                if (!entry.entering)
                    return
                if (entry.overlay)
                    entry.move(stylePopup.enter, "growing")
                else
                    entry.move(styleStack.pushEnter, "sliding")
            }

            Connections {
                target: styleStack.pushExit
                function onRunningChanged() {
                    if (!styleStack.pushExit.running)
                        entry.leavingSight = false
                }
            }
            // Out of sight the moment its move ends, before the values at
            // rest are drawn.
            Connections {
                target: entry.exit
                function onRunningChanged() {
                    if (entry.exit.running)
                        return
                    entry.visible = false
                    entry.rest()
                    entry.destroy()
                }
            }

            Binding {
                target: host
                property: "overlayTop"
                when: !entry.leaving && (entry.route?.current ?? false)
                value: entry.overlay ? view.y : host.height
                restoreMode: Binding.RestoreNone
            }

            Rectangle {
                id: barrier
                objectName: "routeBarrier"
                anchors.fill: parent
                visible: entry.overlay
                color: entry.route?.barrierColor ?? "transparent"

                MouseArea {
                    objectName: "routeBarrierArea"
                    anchors.fill: parent
                    onClicked: entry.route.dismiss(Route.TapOutside)
                }
            }

            Loader {
                id: view
                objectName: "routeView"
                focus: !entry.leaving && (entry.route?.current ?? false)
                // A sheet grows from the window's edge it stands on.
                transformOrigin: entry.kind === Route.Sheet ? Item.Bottom : Item.Center
                x: entry.kind === Route.Dialog ? (entry.width - width) / 2 : 0
                y: entry.kind === Route.Sheet ? entry.height - height
                   : entry.kind === Route.Dialog ? (entry.height - height) / 2 : 0
                width: entry.kind === Route.Dialog ? implicitWidth : entry.width
                height: entry.overlay ? implicitHeight : entry.height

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
                    enabled: entry.overlay

                    DragHandler {
                        enabled: entry.route?.dragDismissible ?? false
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

    QelSnackBarHost {
        anchors.fill: parent
        floor: host.overlayTop
    }

    Shortcut {
        sequences: [StandardKey.Cancel, StandardKey.Back]
        onActivated: host.navigator.back()
    }
}
