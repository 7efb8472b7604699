import QtQuick
import Quillet.Panel

// A freedesktop symbol drawn in one colour of the palette.
Item {
    id: symbol
    property string name
    property color tint: Theme.text
    property int size: 16

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Image {
        anchors.fill: parent
        sourceSize: Qt.size(symbol.size * 2, symbol.size * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
        source: symbol.name.length > 0 ? "image://quillet/symbol/" + symbol.name + "?color=" + encodeURIComponent(symbol.tint.toString()) : ""
    }
}
