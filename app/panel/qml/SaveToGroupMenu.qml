import QtQuick
import Quillet.Panel
import QtQuick.Controls

// "Save to Group": one switch per group for the clip, then "New Group…".
Menu {
    id: menu
    required property PanelViewModel viewModel
    property var clipID: -1
    // Selects the clip before a new group is named for it (a row's menu); the preview's clip is
    // already the selected one.
    property int selectPosition: -1
    property var memberOf: []

    title: qsTr("Save to Group")

    function reload() {
        memberOf = []
        if (clipID >= 0)
            viewModel.loadMembership(clipID)
    }
    onClipIDChanged: reload()
    onAboutToShow: reload()

    Connections {
        target: menu.viewModel
        function onMembershipLoaded(loadedID, ids) {
            if (loadedID === menu.clipID)
                menu.memberOf = ids
        }
        function onMembershipVersionChanged() { menu.reload() }
    }

    Instantiator {
        model: menu.viewModel.collections
        delegate: MenuEntry {
            required property var modelData
            text: modelData.name
            checkable: true
            // An entry of a deleted group lives on until it is destroyed, without its context:
            // `menu` is null then, while the membership may still change.
            checked: menu ? menu.memberOf.indexOf(modelData.id) >= 0 : false
            onTriggered: menu.viewModel.toggleGroup(menu.clipID, modelData.id)
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
    MenuSeparator { visible: menu.viewModel.collections.length > 0; height: visible ? implicitHeight : 0 }
    MenuEntry {
        text: qsTr("New Group…")
        onTriggered: {
            if (menu.selectPosition >= 0)
                menu.viewModel.select(menu.selectPosition)
            menu.viewModel.beginNamingGroup(true)
        }
    }
}
