import QtQuick
import Qel

// A legal document: a header with the back chevron and the title, then the
// text in a scrolling area, a spinner while it is read, or the failure.
Rectangle {
    id: view
    objectName: "documentViewer"

    required property DocumentViewerScreen model
    property Route route

    color: ShellPalette.background

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 64

        QelPressScale {
            objectName: "documentBack"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            tapAction: () => view.route?.close()
            Accessible.role: Accessible.Button
            Accessible.name: "Назад"
            Accessible.onPressAction: view.route?.close()

            QelIcon {
                anchors.centerIn: parent
                asset: "assets/24x24/chevron-left.svg"
                size: 24
                tint: ShellPalette.accent
            }
        }

        Text {
            objectName: "documentTitle"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 48
            anchors.rightMargin: 48
            anchors.verticalCenter: parent.verticalCenter
            text: view.model?.title ?? ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            color: ShellPalette.textPrimary
            font.pixelSize: 17
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Rectangle {
        id: line
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        height: 1
        color: ShellPalette.border
    }

    Item {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: line.bottom
        anchors.bottom: parent.bottom

        QelSpinner {
            objectName: "documentSpinner"
            anchors.centerIn: parent
            visible: view.model?.loading ?? true
            size: 16
        }

        Text {
            objectName: "documentError"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 48)
            visible: (view.model?.errorText ?? "") !== ""
            text: view.model?.errorText ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: ShellPalette.error
            font.pixelSize: 15
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        Flickable {
            id: scroller
            objectName: "documentScroller"
            anchors.fill: parent
            visible: !(view.model?.loading ?? true) && (view.model?.errorText ?? "") === ""
            contentWidth: width
            contentHeight: body.implicitHeight + 40
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Text {
                id: body
                objectName: "documentText"
                x: 20
                y: 20
                width: scroller.width - 40
                text: view.model?.text ?? ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: ShellPalette.textSecondary
                font.pixelSize: 14
                lineHeight: 1.3
                Accessible.role: Accessible.StaticText
                Accessible.name: view.model?.title ?? ""
            }
        }
    }
}
