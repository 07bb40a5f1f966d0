import QtQuick
import QtQuick.Controls.Material

// The application's root: the screens are routed inside it.
Rectangle {
    id: root
    objectName: "rootView"
    color: Material.backgroundColor
    Material.theme: Material.Dark
}
