import QtQuick
import Qel

// A plain page under the sheet.
Rectangle {
    color: ShellPalette.background
}
