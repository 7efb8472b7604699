import QtQuick
import Quillet.Panel
import QtQuick.Controls

// A borderless button showing one symbol. The symbol is drawn by Symbol at its own size, so it
// keeps that size at any scale of the desktop (an icon from an image provider would be taken at
// its pixel size and come out twice as large at scale 2).
ToolButton {
    id: button
    property string symbol
    property color tint: Theme.text

    display: AbstractButton.IconOnly
    focusPolicy: Qt.StrongFocus
    contentItem: Item {
        implicitWidth: 18
        implicitHeight: 18
        Symbol {
            anchors.centerIn: parent
            size: 18
            name: button.symbol
            tint: button.tint
        }
    }
}
