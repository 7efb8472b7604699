import QtQuick
import Quillet.Panel
import QtQuick.Controls

// A menu entry that takes no room while hidden, with the key that does the same outside the
// menu shown at its end.
MenuItem {
    id: entry
    property string keyHint
    property bool destructive: false

    height: visible ? implicitHeight : 0
    font.family: Theme.family
    font.pixelSize: Theme.px(12)
    Accessible.name: text

    contentItem: Item {
        implicitWidth: label.implicitWidth + (hint.visible ? hint.implicitWidth + 24 : 0)
        implicitHeight: label.implicitHeight
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: entry.checkable ? entry.indicator.width + entry.spacing : 0
            text: entry.text
            font: entry.font
            color: entry.highlighted ? Theme.textOnAccent : (entry.destructive ? Theme.error : Theme.text)
            opacity: entry.enabled ? 1 : 0.5
        }
        Text {
            id: hint
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: entry.keyHint.length > 0
            text: entry.keyHint
            font: entry.font
            color: entry.highlighted ? Theme.textOnAccent : Theme.tertiaryText
        }
    }
}
