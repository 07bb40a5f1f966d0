import QtQuick

// A sheet that shows its model's name.
Rectangle {
    required property QtObject model

    objectName: "sheetBody"
    implicitHeight: 300
    color: "#141318"

    Text {
        objectName: "sheetTitle"
        anchors.centerIn: parent
        text: parent.model?.objectName ?? ""
        color: "white"
        textFormat: Text.PlainText
    }
}
