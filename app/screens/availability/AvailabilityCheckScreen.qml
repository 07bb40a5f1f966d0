import QtQuick
import QtQuick.Layouts
import Qel

// The availability check page: back chevron and title, then a scrolling
// card with the summary, the count and one row per service (grey rows
// while a check runs), and the outlined retry button at the bottom.
Rectangle {
    id: page

    required property AvailabilityCheckScreenState model
    property Route route

    color: ShellPalette.background

    component RowText: Text {
        textFormat: Text.PlainText
        elide: Text.ElideRight
    }

    // A grey stand-in for a text or the status dot.
    component ShimmerBar: Rectangle {
        radius: 6
        color: ShellPalette.surfaceHigh
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 16
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 44

            QelPressScale {
                objectName: "availabilityBack"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                tapAction: () => page.route?.close()
                Accessible.role: Accessible.Button
                Accessible.name: "Назад"
                Accessible.onPressAction: page.route?.close()

                QelIcon {
                    anchors.centerIn: parent
                    asset: "assets/24x24/chevron-left.svg"
                    size: 24
                    tint: ShellPalette.textPrimary
                }
            }
            Text {
                objectName: "availabilityTitle"
                anchors.centerIn: parent
                width: parent.width - 2 * 52
                horizontalAlignment: Text.AlignHCenter
                text: ShellStrings.availabilityTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: ShellPalette.textPrimary
                font.pixelSize: 18
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }

        Flickable {
            id: scroller
            objectName: "availabilityScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 12
            clip: true
            contentWidth: width
            contentHeight: card.height
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            Rectangle {
                id: card
                width: scroller.width
                height: cardContent.implicitHeight + 32
                radius: 24
                color: ShellPalette.surface
                border.color: ShellPalette.border
                border.width: 1

                ColumnLayout {
                    id: cardContent
                    x: 16
                    y: 16
                    width: card.width - 32
                    spacing: 0

                    // The summary.
                    Rectangle {
                        objectName: "availabilityHero"
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.max(heroBadge.height, heroTexts.implicitHeight) + 32
                        radius: 18
                        color: ShellPalette.surfaceRaised
                        border.color: ShellPalette.border
                        border.width: 1

                        QelBadge {
                            id: heroBadge
                            objectName: "availabilityHeroBadge"
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            width: 56
                            height: 56
                            tone: page.model?.heroColor ?? ShellPalette.textSecondary
                            asset: page.model?.heroIcon ?? ""
                            iconSize: 28
                            glow: page.model?.heroGlow ?? false
                            pattern: glow ? "assets/button-pattern.svg" : ""
                            fillAlpha: 0.14
                            iconName: "availabilityHeroIcon"

                            QelSpinner {
                                objectName: "availabilityHeroSpinner"
                                anchors.centerIn: parent
                                visible: (page.model?.heroIcon ?? "") === ""
                                size: 22
                                color: heroBadge.tone
                            }
                        }
                        Column {
                            id: heroTexts
                            anchors.left: heroBadge.right
                            anchors.leftMargin: 14
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4

                            Text {
                                objectName: "availabilityHeroTitle"
                                width: parent.width
                                text: page.model?.heroTitle ?? ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: page.model?.heroColor ?? ShellPalette.textSecondary
                                font.pixelSize: 17
                                font.weight: Font.Bold
                            }
                            Text {
                                objectName: "availabilityHeroText"
                                width: parent.width
                                text: page.model?.heroText ?? ""
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: ShellPalette.textSecondary
                                font.pixelSize: 13
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 20
                        Layout.bottomMargin: 14

                        Text {
                            objectName: "availabilityServicesTitle"
                            Layout.fillWidth: true
                            text: ShellStrings.availabilityServicesTitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: ShellPalette.textPrimary
                            font.pixelSize: 15
                            font.weight: Font.Medium
                        }
                        Text {
                            objectName: "availabilityCount"
                            visible: text !== ""
                            text: page.model?.countText ?? ""
                            textFormat: Text.PlainText
                            color: ShellPalette.textSecondary
                            font.pixelSize: 13
                        }
                    }

                    Column {
                        objectName: "availabilityRows"
                        Layout.fillWidth: true
                        spacing: 14

                        Repeater {
                            model: page.model?.placeholderCount ?? 0

                            Item {
                                required property int index
                                objectName: "availabilityPlaceholder" + index
                                width: parent.width
                                height: 36

                                ShimmerBar {
                                    id: placeholderDot
                                    anchors.left: parent.left
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 24
                                    height: 24
                                    radius: 12
                                }
                                ShimmerBar {
                                    anchors.left: placeholderDot.right
                                    anchors.leftMargin: 14
                                    anchors.top: parent.top
                                    anchors.topMargin: 2
                                    width: 80
                                    height: 13
                                }
                                ShimmerBar {
                                    anchors.left: placeholderDot.right
                                    anchors.leftMargin: 14
                                    anchors.bottom: parent.bottom
                                    anchors.bottomMargin: 2
                                    width: 130
                                    height: 11
                                }
                            }
                        }

                        Repeater {
                            model: page.model?.rows ?? []

                            Item {
                                id: row
                                required property var modelData
                                required property int index
                                objectName: "availabilityRow" + index
                                width: parent.width
                                height: 36
                                Accessible.role: Accessible.ListItem
                                Accessible.name: modelData.name
                                Accessible.description: modelData.status + modelData.detail

                                Item {
                                    id: dot
                                    objectName: "availabilityDot" + row.index
                                    anchors.left: parent.left
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 24
                                    height: 24

                                    // The glow of a reachable service, or the
                                    // faint ring of one that did not answer.
                                    Rectangle {
                                        anchors.centerIn: parent
                                        width: row.modelData.ok ? 18 : 24
                                        height: width
                                        radius: width / 2
                                        color: row.modelData.ok
                                               ? Qt.rgba(ShellPalette.success.r, ShellPalette.success.g, ShellPalette.success.b, 0.22)
                                               : Qt.rgba(ShellPalette.contrast.r, ShellPalette.contrast.g, ShellPalette.contrast.b, 0.06)
                                    }
                                    Rectangle {
                                        anchors.centerIn: parent
                                        width: 8
                                        height: 8
                                        radius: 4
                                        color: row.modelData.ok ? ShellPalette.success : ShellPalette.textMuted
                                    }
                                }
                                RowText {
                                    objectName: "availabilityName" + row.index
                                    anchors.left: dot.right
                                    anchors.leftMargin: 14
                                    anchors.right: parent.right
                                    anchors.top: parent.top
                                    text: row.modelData.name
                                    color: row.modelData.ok ? ShellPalette.textPrimary : ShellPalette.textSecondary
                                    font.pixelSize: 15
                                    font.weight: Font.Medium
                                }
                                Row {
                                    anchors.left: dot.right
                                    anchors.leftMargin: 14
                                    anchors.bottom: parent.bottom

                                    RowText {
                                        objectName: "availabilityStatus" + row.index
                                        text: row.modelData.status
                                        color: row.modelData.ok ? ShellPalette.success : ShellPalette.textMuted
                                        font.pixelSize: 12
                                    }
                                    RowText {
                                        objectName: "availabilityDetail" + row.index
                                        text: row.modelData.detail
                                        color: ShellPalette.textMuted
                                        font.pixelSize: 12
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // The outlined retry: a spinner and no taps while a check runs.
        QelPressScale {
            id: retry
            objectName: "availabilityRetry"
            readonly property bool busy: page.model?.running ?? false
            Layout.fillWidth: true
            Layout.preferredHeight: 54
            Layout.topMargin: 16
            enabled: !busy
            tapAction: busy ? null : () => page.model._run()
            Accessible.role: Accessible.Button
            Accessible.name: ShellStrings.availabilityRetry
            Accessible.onPressAction: {
                if (!retry.busy)
                    page.model._run();
            }

            Rectangle {
                anchors.fill: parent
                radius: 16
                color: "transparent"
                border.color: ShellPalette.accent
                border.width: 1
                opacity: retry.busy ? 0.5 : 1.0

                Text {
                    objectName: "availabilityRetryLabel"
                    anchors.centerIn: parent
                    visible: !retry.busy
                    text: ShellStrings.availabilityRetry
                    textFormat: Text.PlainText
                    color: ShellPalette.accent
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    font.letterSpacing: 0.6
                }
                QelSpinner {
                    objectName: "availabilityRetrySpinner"
                    anchors.centerIn: parent
                    visible: retry.busy
                    size: 20
                    color: ShellPalette.accent
                }
            }
        }
    }
}
