import QtQuick
import Qel

// Six boxes of a typed code, with the code field itself lying over them,
// fully transparent: it takes every key and paste, the model keeps the
// first six digits, and the caret always stays at the end.
Item {
    id: boxes

    required property CodeEntry entry
    property bool error: false
    // Every box carries the hairline border, and none marks the box to be
    // typed; else only that box has an accent border.
    property bool hairline: false
    property string namePrefix: "code"
    readonly property int count: entry?.boxCount ?? 6

    function focusField() {
        field.forceActiveFocus();
    }

    implicitHeight: 64

    Row {
        id: row
        anchors.fill: parent
        spacing: 8

        Repeater {
            model: boxes.count

            Rectangle {
                required property int index
                readonly property string digit: (boxes.entry?.text ?? "").charAt(index)
                readonly property bool active: field.activeFocus && (boxes.entry?.text.length ?? 0) < boxes.count
                                               && index === (boxes.entry?.activeBox ?? 0)

                objectName: boxes.namePrefix + "Box" + index
                width: (row.width - row.spacing * (boxes.count - 1)) / boxes.count
                height: row.height
                radius: 12
                color: ShellPalette.surfaceRaised
                border.width: boxes.error || boxes.hairline ? 1 : active ? 1.5 : 0
                border.color: boxes.error ? ShellPalette.error
                            : boxes.hairline ? ShellPalette.border
                            : active ? ShellPalette.accent : "transparent"
                Behavior on border.color {
                    enabled: MotionSwitch.animationsEnabled
                    ColorAnimation {
                        duration: 120
                    }
                }
                Accessible.role: Accessible.StaticText
                Accessible.name: digit

                Text {
                    anchors.centerIn: parent
                    text: parent.digit
                    textFormat: Text.PlainText
                    color: ShellPalette.textPrimary
                    font.pixelSize: 26
                    font.weight: Font.Bold
                }
            }
        }
    }

    TextInput {
        id: field
        objectName: boxes.namePrefix + "Field"
        anchors.fill: parent
        color: "transparent"
        selectionColor: "transparent"
        selectedTextColor: "transparent"
        cursorDelegate: Item {}
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
        text: boxes.entry?.text ?? ""
        Accessible.role: Accessible.EditableText
        Accessible.name: "Код"
        Accessible.description: text
        onTextEdited: boxes.entry.edit(text)
        onCursorPositionChanged: {
            if (cursorPosition !== length)
                cursorPosition = length;
        }
        onSelectedTextChanged: {
            if (selectedText !== "")
                deselect();
        }
    }
}
