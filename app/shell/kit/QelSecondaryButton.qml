import QtQuick
import Qel

// The white (contrast) button of a screen's other actions.
QelButton {
    fill: ShellPalette.contrast
    textColor: ShellPalette.onContrast
}
