import QtQuick
import Qel

// An asset of the asset folder ("assets/24x24/close.svg") drawn by the
// asset image provider at `size`, filled with `tint` unless it is
// transparent, and blurred by `blur` pixels. A blurred icon is larger than
// `size` by the blur's spread on every side; centre it where the sharp one
// would stand.
Image {
    id: icon

    property string asset
    property real size: 24
    property color tint: "transparent"
    property int blur: 0

    readonly property string query: {
        const parts = [];
        if (tint.a > 0)
            parts.push("tint=" + tint.toString().substring(1));
        if (blur > 0)
            parts.push("blur=" + blur);
        return parts.length > 0 ? "?" + parts.join("&") : "";
    }

    source: asset === "" ? "" : "image://qel/" + asset + query
    sourceSize: Qt.size(size, size)
    fillMode: Image.PreserveAspectFit
    smooth: true
}
