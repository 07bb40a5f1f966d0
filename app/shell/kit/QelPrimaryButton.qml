import QtQuick
import Qel

// The accent button of a screen's main action.
QelButton {
    fill: ShellPalette.accent
    textColor: ShellPalette.onAccent
}
