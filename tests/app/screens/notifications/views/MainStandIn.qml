import QtQuick

// Stands in for the main screen the prompt gives way to.
Rectangle {
    objectName: "mainStandIn"
    color: "black"
}
