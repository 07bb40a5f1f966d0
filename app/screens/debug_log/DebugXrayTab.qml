import QtQuick
import Qel

// The engine's lines: filter, count, then one item per shown line, its dot
// and text coloured by what the line reports.
Item {
    id: tab

    property DebugLogScreenState model
    readonly property var texts: tab.model?.texts ?? ({})

    DebugFilterField {
        id: filter
        objectName: "xrayFilter"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        hint: tab.texts.xrayFilterHint ?? ""
        text: tab.model?.xrayFilter ?? ""
        onEdited: typed => {
            if (tab.model)
                tab.model.xrayFilter = typed
        }
    }

    Text {
        id: count
        objectName: "xrayCount"
        anchors.left: parent.left
        anchors.top: filter.bottom
        anchors.leftMargin: 16
        anchors.topMargin: 8
        text: tab.model?.xrayCountText ?? ""
        color: ShellPalette.textMuted
        font.pixelSize: 12
    }

    QelSpinner {
        objectName: "xraySpinner"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: count.bottom
        anchors.topMargin: 24
        visible: tab.model?.xrayLoading ?? true
    }

    Column {
        objectName: "xrayEmpty"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: count.bottom
        anchors.topMargin: 24
        spacing: 6
        visible: !(tab.model?.xrayLoading ?? true) && list.count === 0

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: tab.texts.noLogs ?? ""
            color: ShellPalette.textMuted
            font.pixelSize: 14
        }
        Text {
            objectName: "xrayUnavailable"
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - 32
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: tab.texts.xrayUnavailable ?? ""
            color: ShellPalette.textMuted
            font.pixelSize: 12
        }
    }

    ListView {
        id: list
        objectName: "xrayList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: count.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 8
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        clip: true
        spacing: 4
        visible: !(tab.model?.xrayLoading ?? true)
        model: tab.model?.xrayItems ?? []

        delegate: Rectangle {
            id: item
            required property var modelData
            required property int index
            objectName: "xrayItem" + index
            width: list.width
            height: line.implicitHeight + 14
            radius: 8
            color: ShellPalette.surface
            border.color: modelData.borderColor
            border.width: 1

            Rectangle {
                objectName: "xrayDot" + item.index
                x: 10
                y: 12
                width: 6
                height: 6
                radius: 3
                color: item.modelData.dotColor
            }
            Text {
                id: line
                objectName: "xrayLine" + item.index
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.leftMargin: 24
                anchors.rightMargin: 10
                anchors.topMargin: 7
                text: item.modelData.text
                textFormat: Text.PlainText
                color: item.modelData.textColor
                font.family: "monospace"
                font.pixelSize: 11
                lineHeight: 1.4
                wrapMode: Text.WrapAnywhere
            }
        }
    }
}
