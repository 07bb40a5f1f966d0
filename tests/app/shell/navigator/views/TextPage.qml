import QtQuick
import QtQuick.Controls

// A page with something a person typed into.
Rectangle {
    color: "white"

    TextField {
        objectName: "typed"
        anchors.centerIn: parent
        width: 300
    }
}
