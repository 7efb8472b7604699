import QtQuick
import Quillet.Panel
import QtQuick.Controls

// The kind filter as a row of capsules, after the chip of the group the list is narrowed to.
Flow {
    id: bar
    required property PanelViewModel viewModel
    spacing: 4

    readonly property var filters: [
        { name: "all", title: qsTr("All") },
        { name: "text", title: qsTr("Text") },
        { name: "links", title: qsTr("Links") },
        { name: "images", title: qsTr("Images") },
        { name: "screenshots", title: qsTr("Screenshots") },
        { name: "snippets", title: qsTr("Snippets") },
        { name: "pinned", title: qsTr("Pinned") }
    ]

    AbstractButton {
        id: groupChip
        visible: bar.viewModel.collectionID >= 0
        height: 22
        leftPadding: 8
        rightPadding: 8
        focusPolicy: Qt.StrongFocus
        onClicked: bar.viewModel.collectionID = -1
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: qsTr("Showing this group only — click to show everything")
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Group %1, show everything").arg(bar.viewModel.collectionName)
        background: Rectangle {
            radius: height / 2
            color: Theme.accent
            border.width: groupChip.visualFocus ? 2 : 0
            border.color: Theme.text
        }
        contentItem: Row {
            spacing: 4
            Symbol { anchors.verticalCenter: parent.verticalCenter; name: "folder"; size: 11; tint: Theme.textOnAccent }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: bar.viewModel.collectionName
                color: Theme.textOnAccent
                font.family: Theme.family
                font.pixelSize: Theme.px(10.5)
                font.weight: Font.DemiBold
            }
            Symbol { anchors.verticalCenter: parent.verticalCenter; name: "window-close"; size: 10; tint: Theme.textOnAccent }
        }
    }

    Repeater {
        model: bar.filters
        delegate: AbstractButton {
            id: capsule
            required property var modelData
            readonly property bool current: bar.viewModel.filter === modelData.name
            height: 22
            leftPadding: 9
            rightPadding: 9
            checkable: false
            focusPolicy: Qt.StrongFocus
            onClicked: bar.viewModel.filter = modelData.name
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData.title
            Accessible.checked: current
            Accessible.checkable: true
            background: Rectangle {
                radius: height / 2
                color: capsule.current ? Theme.accentSoft : (capsule.hovered ? Theme.hoverFill : "transparent")
                border.width: capsule.visualFocus ? 1 : 0
                border.color: Theme.accent
            }
            contentItem: Text {
                text: capsule.modelData.title
                color: capsule.current ? Theme.accentText : Theme.secondaryText
                font.family: Theme.family
                font.pixelSize: Theme.px(10.5)
                font.weight: Font.Medium
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
