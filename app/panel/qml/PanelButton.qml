import QtQuick
import Quillet.Panel
import QtQuick.Controls

// A push button of the panel: its title, an optional key hint and an optional hover help;
// named for screen readers by its title.
Button {
    id: button
    property string keyHint
    property string help
    property bool prominent: false
    // Shown instead of the title when the button is given less room than the title needs.
    property string compactText

    font.family: Theme.family
    font.pixelSize: Theme.px(12)
    focusPolicy: Qt.StrongFocus
    leftPadding: 7
    rightPadding: 7
    highlighted: prominent
    ToolTip.visible: help.length > 0 && hovered
    ToolTip.delay: 600
    ToolTip.text: help
    Accessible.name: text
    Accessible.description: help

    // The prominent button is drawn in the accent colour over the style's own background,
    // whatever the style does with `highlighted`.
    Rectangle {
        anchors.fill: parent
        visible: button.prominent
        radius: 4
        color: button.down ? Qt.darker(Theme.accent, 1.15) : (button.hovered ? Qt.lighter(Theme.accent, 1.08) : Theme.accent)
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.text
    }

    // The title is cut, not pushed out of the button, when the bar is too narrow for it (a long
    // application name): its natural width is what the button asks for, not what it is given.
    contentItem: Item {
        z: 1
        readonly property real room: width - (hint.visible ? hint.implicitWidth + 6 : 0)
        implicitWidth: Math.ceil(title.advanceWidth) + (hint.visible ? hint.implicitWidth + 6 : 0)
        implicitHeight: Math.max(label.implicitHeight, hint.visible ? hint.implicitHeight : 0)
        TextMetrics {
            id: title
            font: button.font
            text: button.text
        }
        Text {
            id: label
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.room)
            text: button.compactText.length > 0 && title.advanceWidth > parent.room + 0.5 ? button.compactText : button.text
            font: button.font
            color: button.highlighted ? Theme.textOnAccent : Theme.text
            elide: Text.ElideRight
        }
        Keycap {
            id: hint
            anchors.left: label.right
            anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            visible: button.keyHint.length > 0
            key: button.keyHint
            accented: button.prominent
        }
    }
}
