import QtQuick
import Quillet.Panel

// A key's label on a small rounded plate, beside the action it triggers.
Rectangle {
    id: keycap
    property string key
    property bool accented: false

    implicitWidth: label.implicitWidth + 8
    implicitHeight: label.implicitHeight + 4
    radius: 4
    color: accented ? Qt.rgba(1, 1, 1, 0.22) : Theme.quaternaryFill
    Accessible.ignored: true

    Text {
        id: label
        anchors.centerIn: parent
        text: keycap.key
        font.family: Theme.family
        font.pixelSize: Theme.px(10.5)
        font.weight: Font.DemiBold
        color: keycap.accented ? Qt.rgba(1, 1, 1, 0.9) : Theme.secondaryText
    }
}
