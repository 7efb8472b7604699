import QtQuick
import Quillet.Panel
import QtQuick.Controls
import QtQuick.Layouts

// The name field of a new group, shown while one is being named.
RowLayout {
    id: field
    required property PanelViewModel viewModel
    spacing: 8

    function takeFocus() { nameInput.forceActiveFocus() }
    onVisibleChanged: if (visible) Qt.callLater(takeFocus)

    Symbol { name: "folder-new"; size: 16; tint: Theme.secondaryText }
    TextField {
        id: nameInput
        Layout.fillWidth: true
        placeholderText: qsTr("New group name")
        text: field.viewModel.newGroupName
        onTextEdited: field.viewModel.newGroupName = text
        font.family: Theme.family
        font.pixelSize: Theme.px(12)
        Accessible.name: qsTr("New group name")
    }
    PanelButton {
        text: qsTr("Create")
        enabled: field.viewModel.newGroupName.trim().length > 0
        onClicked: field.viewModel.commitNewGroup()
    }
    PanelButton {
        text: qsTr("Cancel")
        onClicked: field.viewModel.isNamingGroup = false
    }
}
