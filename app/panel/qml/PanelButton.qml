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

    contentItem: Row {
        spacing: 6
        z: 1
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font: button.font
            color: button.highlighted ? Theme.textOnAccent : Theme.text
            elide: Text.ElideRight
        }
        Keycap {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.keyHint.length > 0
            key: button.keyHint
            accented: button.prominent
        }
    }
}
