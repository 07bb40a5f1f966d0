import QtQuick
import QtQuick.Layouts
import Qel

// The status table: a spinner until the first snapshot, then six rows. Each
// value carries its key as objectName and the value as its accessible
// description, so that automated tests can read it.
Item {
    id: tab

    property DebugLogScreenState model

    QelSpinner {
        objectName: "testSpinner"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 24
        visible: !(tab.model?.testLoaded ?? false)
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 12
        visible: tab.model?.testLoaded ?? false

        Repeater {
            model: tab.model?.testRows ?? []

            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 12

                Text {
                    Layout.fillWidth: true
                    text: modelData.label
                    color: ShellPalette.textMuted
                    font.pixelSize: 14
                    elide: Text.ElideRight
                }
                Text {
                    objectName: modelData.key
                    Layout.maximumWidth: tab.width * 0.55
                    text: modelData.value
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: ShellPalette.textPrimary
                    font.family: "monospace"
                    font.pixelSize: 14
                    Accessible.name: modelData.key
                    Accessible.description: modelData.value
                }
            }
        }
    }
}
