import QtQuick
import Qel

Rectangle {
    color: ShellPalette.background
}
