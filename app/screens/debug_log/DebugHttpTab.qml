import QtQuick
import QtQuick.Layouts
import Qel

// The request log: filter, count, then one item per shown entry, made as it
// scrolls into view; a tap on an item expands it.
Item {
    id: tab

    property DebugLogScreenState model
    readonly property var texts: tab.model?.texts ?? ({})

    DebugFilterField {
        id: filter
        objectName: "httpFilter"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        hint: tab.texts.httpFilterHint ?? ""
        text: tab.model?.httpFilter ?? ""
        onEdited: typed => {
            if (tab.model)
                tab.model.httpFilter = typed
        }
    }

    Text {
        id: count
        objectName: "httpCount"
        anchors.left: parent.left
        anchors.top: filter.bottom
        anchors.leftMargin: 16
        anchors.topMargin: 8
        text: tab.model?.httpCountText ?? ""
        color: ShellPalette.textMuted
        font.pixelSize: 12
    }

    // While a copy is being written; the list stays as it is.
    QelSpinner {
        objectName: "httpCopySpinner"
        anchors.left: count.right
        anchors.verticalCenter: count.verticalCenter
        anchors.leftMargin: 8
        size: 12
        visible: tab.model?.httpCopying ?? false
    }

    QelSpinner {
        objectName: "httpSpinner"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: count.bottom
        anchors.topMargin: 24
        size: 16
        visible: tab.model?.httpLoading ?? true
    }

    Text {
        objectName: "httpEmpty"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: count.bottom
        anchors.topMargin: 24
        visible: !(tab.model?.httpLoading ?? true) && list.count === 0
        text: tab.texts.noLogs ?? ""
        color: ShellPalette.textMuted
        font.pixelSize: 14
    }

    ListView {
        id: list
        objectName: "httpList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: count.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 8
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        clip: true
        spacing: 6
        visible: !(tab.model?.httpLoading ?? true)
        model: tab.model?.httpModel ?? null

        delegate: Rectangle {
            id: item
            required property int index
            required property string method
            required property color methodColor
            required property color methodFill
            required property string status
            required property color statusColor
            required property string duration
            required property string time
            required property string path
            required property var error
            required property var request
            required property var response
            required property bool expanded
            required property color borderColor
            objectName: "httpItem" + index
            width: list.width
            height: content.implicitHeight + 20
            radius: 10
            color: ShellPalette.surface
            border.color: item.borderColor
            border.width: 1

            TapHandler {
                onTapped: tab.model.toggleHttp(item.index)
            }

            ColumnLayout {
                id: content
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 10
                spacing: 6

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Rectangle {
                        Layout.preferredWidth: method.implicitWidth + 12
                        Layout.preferredHeight: 20
                        radius: 6
                        color: item.methodFill

                        Text {
                            id: method
                            objectName: "httpMethod" + item.index
                            anchors.centerIn: parent
                            text: item.method
                            textFormat: Text.PlainText
                            color: item.methodColor
                            font.family: "monospace"
                            font.pixelSize: 11
                            font.weight: Font.Bold
                        }
                    }
                    Text {
                        objectName: "httpStatus" + item.index
                        visible: item.status !== ""
                        text: item.status
                        color: item.statusColor
                        font.family: "monospace"
                        font.pixelSize: 12
                        font.weight: Font.Bold
                    }
                    Text {
                        visible: item.duration !== ""
                        text: item.duration
                        color: ShellPalette.textMuted
                        font.family: "monospace"
                        font.pixelSize: 12
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        text: item.time
                        color: ShellPalette.textMuted
                        font.family: "monospace"
                        font.pixelSize: 11
                    }
                }

                Text {
                    objectName: "httpPath" + item.index
                    Layout.fillWidth: true
                    text: item.path
                    textFormat: Text.PlainText
                    color: ShellPalette.textPrimary
                    font.family: "monospace"
                    font.pixelSize: 12
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: item.expanded ? 100000 : 2
                    elide: Text.ElideRight
                }

                Text {
                    objectName: "httpError" + item.index
                    Layout.fillWidth: true
                    visible: item.error !== undefined
                    text: item.error ?? ""
                    textFormat: Text.PlainText
                    color: ShellPalette.error
                    font.family: "monospace"
                    font.pixelSize: 12
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: item.expanded ? 100000 : 2
                    elide: Text.ElideRight
                }

                DebugBodyBlock {
                    objectName: "httpRequest" + item.index
                    Layout.fillWidth: true
                    visible: item.expanded && item.request !== undefined
                    label: tab.texts.request ?? ""
                    body: item.request ?? ""
                }

                DebugBodyBlock {
                    objectName: "httpResponse" + item.index
                    Layout.fillWidth: true
                    visible: item.expanded && item.response !== undefined
                    label: tab.texts.response ?? ""
                    body: item.response ?? ""
                }
            }
        }
    }
}
