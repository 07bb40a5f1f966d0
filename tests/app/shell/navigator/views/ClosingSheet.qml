import QtQuick
import QtQuick.Controls
import Qel

// A sheet whose button closes its own route.
Rectangle {
    property Route route

    implicitHeight: 200
    color: "#141318"

    Button {
        objectName: "closeOwnRoute"
        anchors.centerIn: parent
        text: "Закрыть"
        onClicked: parent.route.close("closed")
    }
}
