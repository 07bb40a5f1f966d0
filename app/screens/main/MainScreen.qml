import QtQuick
import QtQuick.Layouts
import Qel

// The signed-in user's one screen: header, connect orb with its status
// chip, server card, availability card and the big connect button. Every
// value and every decision comes from the model.
Rectangle {
    id: view

    required property MainScreenModel model

    color: ShellPalette.background

    // The pulse of the glow while connecting.
    property real pulse: 0.5

    Binding {
        target: view.model
        property: "windowVisible"
        when: view.model !== null
        value: view.Window.window !== null && view.Window.window.visible
               && view.Window.window.visibility !== Window.Minimized
    }

    SequentialAnimation on pulse {
        objectName: "pulse"
        running: (view.model?.pulseRunning ?? false) && OnScreen.visible
        loops: Animation.Infinite
        NumberAnimation { from: 0.5; to: 1.0; duration: 1400; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1.0; to: 0.5; duration: 1400; easing.type: Easing.InOutQuad }
    }

    // Capital labels and figures.
    component CapsText: Text {
        textFormat: Text.PlainText
        font.italic: true
        font.weight: Font.DemiBold
    }

    // A figure and its unit on one baseline. Anchored, not in a Row: a Row
    // whose figure grows lays itself out again after the frame that drew
    // the new figure, and so asks for a second frame each time.
    component FigureWithUnit: Item {
        property alias figure: figureText.text
        property alias unit: unitText.text
        property alias figureName: figureText.objectName
        property alias unitName: unitText.objectName

        implicitWidth: unitText.x + unitText.width
        implicitHeight: figureText.height

        CapsText {
            id: figureText
            color: ShellPalette.textPrimary
            font.pixelSize: 20
        }
        CapsText {
            id: unitText
            anchors.left: figureText.right
            anchors.leftMargin: 4
            anchors.baseline: figureText.baseline
            color: ShellPalette.textSecondary
            font.pixelSize: 13
        }
    }

    component PlainText: Text {
        textFormat: Text.PlainText
        color: ShellPalette.textSecondary
        font.pixelSize: 13
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 16
        spacing: 0

        // Header, above the glow.
        RowLayout {
            z: 1
            Layout.fillWidth: true
            Layout.preferredHeight: 44

            QelIcon {
                objectName: "logo"
                asset: "assets/logo.svg"
                size: 84
                Layout.preferredWidth: 84
                Layout.preferredHeight: 28
            }
            Item { Layout.fillWidth: true }
            QelPressScale {
                objectName: "qel.menuButton"
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                enabled: view.model?.menuEnabled ?? false
                tapAction: enabled ? () => view.model.openMenu() : null
                Accessible.role: Accessible.Button
                Accessible.name: "qel.menu"
                Accessible.onPressAction: view.model.openMenu()

                Rectangle {
                    anchors.fill: parent
                    radius: 14
                    color: ShellPalette.surfaceHigh
                    QelIcon {
                        anchors.centerIn: parent
                        asset: "assets/24x24/menu.svg"
                        size: 24
                        tint: ShellPalette.textPrimary
                    }
                }
            }
        }

        // Connect orb and status chip, in the free middle space.
        Item {
            id: orbSpace
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 120

            readonly property real orbSide: Math.max(64, Math.min(160, height - chip.height - 24))

            Item {
                id: orbBlock
                width: parent.width
                height: orbSpace.orbSide + 16 + chip.height
                anchors.centerIn: parent

                QelIcon {
                    objectName: "glow"
                    // The provider's padding around a blurred picture.
                    readonly property int spread: 3 * Math.max(1, Math.floor((blur + 2) / 3))
                    asset: "assets/connected-bg.svg"
                    size: orbSpace.orbSide * 2.5
                    blur: 50
                    width: size + 2 * spread
                    height: width
                    x: (parent.width - width) / 2
                    y: orbSpace.orbSide / 2 - height / 2 + 26
                    opacity: view.model?.connectingShown ? view.pulse : (view.model?.glowOpacity ?? 0)
                    visible: opacity > 0
                }

                Item {
                    objectName: "qel.connect"
                    width: orbSpace.orbSide
                    height: orbSpace.orbSide
                    anchors.horizontalCenter: parent.horizontalCenter
                    Accessible.role: Accessible.Button
                    Accessible.name: "qel.connect"
                    Accessible.onPressAction: view.model.toggle()

                    QelIcon {
                        objectName: "orbDisconnected"
                        anchors.fill: parent
                        asset: "assets/disconnected.svg"
                        size: parent.width
                        opacity: view.model?.connected ? 0 : 1
                        Behavior on opacity {
                            enabled: MotionSwitch.animationsEnabled
                            NumberAnimation { duration: 350 }
                        }
                    }
                    QelIcon {
                        objectName: "orbConnected"
                        anchors.fill: parent
                        asset: "assets/connected.svg"
                        size: parent.width
                        opacity: view.model?.connected ? 1 : 0
                        Behavior on opacity {
                            enabled: MotionSwitch.animationsEnabled
                            NumberAnimation { duration: 350 }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: view.model?.toggleEnabled ?? false
                        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: view.model.toggle()
                    }
                }

                Rectangle {
                    id: chip
                    objectName: "qel.connState"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: orbSpace.orbSide + 16
                    width: chipRow.implicitWidth + 28
                    height: 32
                    radius: height / 2
                    color: view.model?.chipFill ?? "transparent"
                    border.width: 1
                    border.color: view.model?.chipBorder ?? "transparent"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: view.model?.chipText ?? ""
                    Accessible.description: view.model?.semanticsValue ?? ""
                    Behavior on color {
                        enabled: MotionSwitch.animationsEnabled
                        ColorAnimation { duration: 300 }
                    }

                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 8
                        Rectangle {
                            objectName: "chipDot"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 8
                            height: 8
                            radius: 4
                            color: view.model?.chipDotColor ?? "transparent"
                            Behavior on color {
                                enabled: MotionSwitch.animationsEnabled
                                ColorAnimation { duration: 300 }
                            }
                        }
                        CapsText {
                            objectName: "chipText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: view.model?.chipText ?? ""
                            color: view.model?.chipTextColor ?? "transparent"
                            font.pixelSize: 13
                            font.letterSpacing: 0.8
                            Behavior on color {
                                enabled: MotionSwitch.animationsEnabled
                                ColorAnimation { duration: 300 }
                            }
                        }
                    }
                }
            }
        }

        // Server card.
        Rectangle {
            objectName: "serverCard"
            Layout.fillWidth: true
            Layout.topMargin: 8
            implicitHeight: serverColumn.implicitHeight + 28
            radius: 20
            color: ShellPalette.surface
            border.width: 1
            border.color: ShellPalette.border
            clip: true
            Accessible.role: Accessible.Button
            Accessible.name: view.model?.selectionLabel ?? ""
            Accessible.description: view.model?.selectionSubtitle ?? ""
            Accessible.onPressAction: view.model.openServerSelector()

            MouseArea {
                objectName: "serverCardArea"
                anchors.fill: parent
                enabled: view.model?.serverCardEnabled ?? false
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: view.model.openServerSelector()
            }

            ColumnLayout {
                id: serverColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 14
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    Item {
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 28
                        QelIcon {
                            objectName: "serverGlobe"
                            anchors.centerIn: parent
                            visible: view.model?.selectionIsAuto || flag.status !== Image.Ready
                            asset: "assets/24x24/globe.svg"
                            size: 24
                            tint: ShellPalette.accent
                        }
                        Image {
                            id: flag
                            objectName: "serverFlag"
                            anchors.centerIn: parent
                            width: 28
                            height: 20
                            visible: status === Image.Ready
                            source: (view.model?.flagAsset ?? "") === "" ? "" : "image://qel/" + view.model.flagAsset
                            sourceSize: Qt.size(28, 20)
                        }
                    }

                    ColumnLayout {
                        id: serverTitles
                        Layout.fillWidth: true
                        spacing: 2
                        Row {
                            spacing: 6
                            Layout.fillWidth: true
                            Text {
                                objectName: "serverLabel"
                                text: view.model?.selectionLabel ?? ""
                                textFormat: Text.PlainText
                                color: ShellPalette.textPrimary
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                                width: Math.min(implicitWidth, serverTitles.width - 22)
                                elide: Text.ElideRight
                            }
                            QelIcon {
                                objectName: "serverFlash"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: view.model?.selectionIsAuto ?? false
                                asset: "assets/16x16/flash.svg"
                                size: 16
                                tint: ShellPalette.pending
                            }
                        }
                        PlainText {
                            objectName: "serverSubtitle"
                            text: view.model?.selectionSubtitle ?? ""
                            color: ShellPalette.textMuted
                        }
                    }

                    Item {
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        QelIcon {
                            objectName: "serverSignal"
                            anchors.centerIn: parent
                            visible: (view.model?.signalAsset ?? "") !== ""
                            asset: view.model?.signalAsset ?? ""
                            size: 24
                            tint: ShellPalette.accent
                        }
                        QelSpinner {
                            objectName: "serverSignalSpinner"
                            anchors.centerIn: parent
                            visible: view.model?.signalSpinner ?? false
                            size: 16
                        }
                    }
                    QelIcon {
                        asset: "assets/24x24/chevron-right.svg"
                        size: 24
                        tint: ShellPalette.textMuted
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: ShellPalette.border
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        PlainText { objectName: "pingTitle"; text: view.model?.pingTitle ?? "" }
                        Item {
                            Layout.preferredHeight: 24
                            Layout.fillWidth: true
                            QelSpinner {
                                objectName: "pingSpinner"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: view.model?.pingSpinner ?? false
                                size: 20
                            }
                            FigureWithUnit {
                                objectName: "pingRow"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: !(view.model?.pingSpinner ?? false)
                                figureName: "pingFigure"
                                unitName: "pingUnit"
                                figure: view.model?.pingFigure ?? ""
                                unit: view.model?.pingUnit ?? ""
                            }
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        PlainText { objectName: "daysTitle"; text: view.model?.daysTitle ?? "" }
                        Item {
                            Layout.preferredHeight: 24
                            Layout.fillWidth: true
                            QelSpinner {
                                objectName: "daysSpinner"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: view.model?.daysSpinner ?? true
                                size: 20
                            }
                            FigureWithUnit {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: !(view.model?.daysSpinner ?? true)
                                figureName: "daysFigure"
                                unitName: "daysWord"
                                figure: view.model?.daysFigure ?? ""
                                unit: view.model?.daysWord ?? ""
                            }
                        }
                    }

                    QelPressScale {
                        objectName: "renewButton"
                        Layout.preferredWidth: 112
                        Layout.preferredHeight: 40
                        tapAction: () => view.model.openTariffSelector()
                        Accessible.role: Accessible.Button
                        Accessible.name: view.model?.renewLabel ?? ""
                        Accessible.onPressAction: view.model.openTariffSelector()

                        Rectangle {
                            anchors.fill: parent
                            radius: 12
                            color: ShellPalette.success
                            CapsText {
                                anchors.centerIn: parent
                                text: view.model?.renewLabel ?? ""
                                color: ShellPalette.onAccent
                                font.pixelSize: 14
                            }
                        }
                    }
                }
            }

            // Lets taps through: it has no handler of its own.
            Rectangle {
                objectName: "daysGradient"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 57
                radius: parent.radius
                visible: view.model?.gradientShown ?? false
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "transparent" }
                    GradientStop { position: 1.0; color: ShellPalette.error }
                }
            }
        }

        // Availability card.
        QelPressScale {
            objectName: "availabilityCard"
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.preferredHeight: 68
            enabled: view.model?.availabilityEnabled ?? false
            tapAction: enabled ? () => view.model.openAvailabilityScreen() : null
            Accessible.role: Accessible.Button
            Accessible.name: view.model?.availTitle ?? ""
            Accessible.description: view.model?.availSubtitle ?? ""
            Accessible.onPressAction: view.model.openAvailabilityScreen()

            Rectangle {
                anchors.fill: parent
                radius: 20
                color: ShellPalette.surface
                border.width: 1
                border.color: view.model?.availBorder ?? "transparent"

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    spacing: 12

                    Rectangle {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        radius: 12
                        color: view.model?.availTile ?? "transparent"
                        QelIcon {
                            objectName: "availabilityIcon"
                            anchors.centerIn: parent
                            visible: (view.model?.availIcon ?? "") !== ""
                            asset: view.model?.availIcon ?? ""
                            size: 24
                            tint: view.model?.availColor ?? "transparent"
                        }
                        QelSpinner {
                            objectName: "availabilitySpinner"
                            anchors.centerIn: parent
                            visible: (view.model?.availIcon ?? "") === ""
                            size: 18
                            color: view.model?.availColor ?? ShellPalette.textSecondary
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            objectName: "availabilityTitle"
                            Layout.fillWidth: true
                            text: view.model?.availTitle ?? ""
                            textFormat: Text.PlainText
                            color: ShellPalette.textPrimary
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        PlainText {
                            objectName: "availabilitySubtitle"
                            Layout.fillWidth: true
                            text: view.model?.availSubtitle ?? ""
                            elide: Text.ElideRight
                        }
                    }
                    QelIcon {
                        asset: "assets/24x24/chevron-right.svg"
                        size: 24
                        tint: ShellPalette.textMuted
                    }
                }
            }
        }

        // Big connect button.
        Rectangle {
            objectName: "connectButton"
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.preferredHeight: 60
            radius: 18
            clip: true
            opacity: view.model?.buttonOpacity ?? 0.5
            border.width: view.model?.buttonConnectedLook ? 1.5 : 1
            border.color: view.model?.buttonBorder ?? "transparent"
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: view.model?.buttonFillFrom ?? "transparent" }
                GradientStop { position: 1.0; color: view.model?.buttonFillTo ?? "transparent" }
            }
            Accessible.role: Accessible.Button
            Accessible.name: view.model?.buttonLabel ?? ""
            Accessible.onPressAction: view.model.toggle()

            // Drawn at the button's size with its corners cut round: a
            // clip in Qt Quick is only ever rectangular.
            Image {
                objectName: "connectButtonPattern"
                anchors.fill: parent
                source: "image://qel/assets/button-pattern.svg?tile=1&corner=" + (parent.radius / parent.height)
                sourceSize: Qt.size(width, height)
                opacity: view.model?.patternOpacity ?? 0
            }

            Row {
                anchors.centerIn: parent
                spacing: 14
                CapsText {
                    objectName: "arrowBefore"
                    text: view.model?.arrowBefore ?? ""
                    color: view.model?.buttonTextColor ?? "transparent"
                    font.pixelSize: 18
                    opacity: 0.6
                }
                CapsText {
                    objectName: "connectButtonLabel"
                    text: view.model?.buttonLabel ?? ""
                    color: view.model?.buttonTextColor ?? "transparent"
                    font.pixelSize: 20
                    font.letterSpacing: 1
                }
                CapsText {
                    objectName: "arrowAfter"
                    text: view.model?.arrowAfter ?? ""
                    color: view.model?.buttonTextColor ?? "transparent"
                    font.pixelSize: 18
                    opacity: 0.6
                }
            }

            MouseArea {
                anchors.fill: parent
                enabled: view.model?.toggleEnabled ?? false
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: view.model.toggle()
            }
        }

        // The line under the button.
        Item {
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.preferredHeight: 18

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: (view.model?.hintText ?? "") !== ""
                PlainText {
                    objectName: "hintText"
                    text: view.model?.hintText ?? ""
                    color: ShellPalette.textMuted
                }
                PlainText {
                    objectName: "switchLink"
                    visible: text !== ""
                    text: view.model?.hintLink ?? ""
                    color: ShellPalette.accent
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    Accessible.onPressAction: view.model.requestServerSwitch()
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: view.model.requestServerSwitch()
                    }
                }
            }
        }
    }
}
