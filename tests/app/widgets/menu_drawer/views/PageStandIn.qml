import QtQuick

// A page under the menu, or one the menu opens by name.
Rectangle {
    objectName: "pageStandIn"
    color: "#101015"
}
