import QtQuick
import Quillet.Panel
import QtQuick.Controls
import QtQuick.Layouts

// The panel's content: the search, filters and list on the left, the preview of the selected
// clip on the right. Everything it shows and does is the view model's.
Rectangle {
    id: root
    required property PanelViewModel viewModel
    required property AppSettings settings

    width: 960
    height: 560
    color: Theme.window
    border.width: 1
    border.color: Theme.border

    // Every opening, and every end of editing elsewhere, puts the keyboard in the search field.
    function focusSearch() {
        if (!viewModel.isNamingGroup)
            search.forceActiveFocus()
    }

    Connections {
        target: root.viewModel
        function onActivationCountChanged() {
            root.focusSearch()
            list.positionViewAtBeginning()
        }
        function onSelectedIndexChanged() {
            if (root.viewModel.selectedIndex >= 0 && root.viewModel.selectedIndex < list.count)
                list.positionViewAtIndex(root.viewModel.selectedIndex, ListView.Contain)
        }
        function onIsEditingFieldChanged() {
            if (!root.viewModel.isEditingField)
                root.focusSearch()
        }
        function onIsNamingGroupChanged() {
            if (!root.viewModel.isNamingGroup)
                root.focusSearch()
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 1
        spacing: 0

        ColumnLayout {
            Layout.preferredWidth: 440
            Layout.maximumWidth: 440
            Layout.fillHeight: true
            spacing: 6

            // Search row.
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 8
                Layout.topMargin: 8
                spacing: 6
                Symbol { name: "edit-find"; size: 16; tint: Theme.secondaryText }
                TextField {
                    id: search
                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Search your clipboard")
                    text: root.viewModel.query
                    onTextEdited: root.viewModel.query = text
                    font.family: Theme.family
                    font.pixelSize: Theme.px(15)
                    focus: true
                    background: Item {}
                    color: Theme.text
                    placeholderTextColor: Theme.tertiaryText
                    selectionColor: Theme.accent
                    selectedTextColor: Theme.textOnAccent
                    ToolTip.visible: hovered && text.length === 0
                    ToolTip.delay: 900
                    ToolTip.text: qsTr("Search text — or narrow with from:firefox · site:github.com · type:link · today")
                    Accessible.name: qsTr("Search your clipboard")
                }
                SymbolButton {
                    id: groupsButton
                    objectName: "groupsButton"
                    symbol: "folder"
                    tint: root.viewModel.collectionID >= 0 ? Theme.accentText : Theme.text
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: qsTr("Groups — save links, screenshots or anything else into groups you create")
                    Accessible.name: qsTr("Groups")
                    Accessible.description: ToolTip.text
                    onClicked: groupsMenuOnDemand.get().open()
                    MenuOnDemand {
                        id: groupsMenuOnDemand
                        anchor: groupsButton
                        menu: Menu {
                            id: groupsMenu
                            y: groupsButton.height
                            Instantiator {
                                model: root.viewModel.collections
                                delegate: MenuEntry {
                                    required property var modelData
                                    text: modelData.name
                                    checkable: true
                                    checked: root.viewModel.collectionID === modelData.id
                                    onTriggered: root.viewModel.collectionID = (root.viewModel.collectionID === modelData.id ? -1 : modelData.id)
                                }
                                onObjectAdded: (index, object) => groupsMenu.insertItem(index, object)
                                onObjectRemoved: (index, object) => groupsMenu.removeItem(object)
                            }
                            MenuSeparator { visible: root.viewModel.collections.length > 0; height: visible ? implicitHeight : 0 }
                            MenuEntry { text: qsTr("New Group…"); onTriggered: root.viewModel.beginNamingGroup(false) }
                            MenuEntry { text: qsTr("Manage Groups…"); onTriggered: root.viewModel.showGroups() }
                        }
                    }
                }
                SymbolButton {
                    id: sortButton
                    objectName: "sortButton"
                    symbol: "view-sort-descending"
                    tint: Theme.text
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: qsTr("Sort — last copied, first copied, most copied or largest")
                    Accessible.name: qsTr("Sort")
                    Accessible.description: ToolTip.text
                    onClicked: sortMenuOnDemand.get().open()
                    MenuOnDemand {
                        id: sortMenuOnDemand
                        anchor: sortButton
                        menu: Menu {
                            objectName: "sortMenu"
                            y: sortButton.height
                            Repeater {
                                model: [
                                    { name: "lastCopied", title: qsTr("Last copied") },
                                    { name: "firstCopied", title: qsTr("First copied") },
                                    { name: "mostCopied", title: qsTr("Most copied") },
                                    { name: "largest", title: qsTr("Largest") }
                                ]
                                delegate: MenuEntry {
                                    required property var modelData
                                    text: modelData.title
                                    checkable: true
                                    checked: root.viewModel.sortOrder === modelData.name
                                    onTriggered: root.viewModel.sortOrder = modelData.name
                                }
                            }
                        }
                    }
                }
                SymbolButton {
                    objectName: "settingsButton"
                    symbol: "emblem-system"
                    tint: Theme.text
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: qsTr("Settings")
                    Accessible.name: qsTr("Settings")
                    onClicked: root.viewModel.showSettings()
                }
            }

            FilterBar {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                viewModel: root.viewModel
            }

            GroupNameField {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                visible: root.viewModel.isNamingGroup
                viewModel: root.viewModel
            }

            PermissionBanner {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                visible: !root.viewModel.isAccessibilityGranted
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                ListView {
                    id: list
                    objectName: "clipList"
                    anchors.fill: parent
                    visible: root.viewModel.itemCount > 0
                    clip: true
                    model: root.viewModel.rows
                    spacing: 1
                    reuseItems: true
                    cacheBuffer: 400
                    boundsBehavior: Flickable.StopAtBounds
                    activeFocusOnTab: false
                    keyNavigationEnabled: false
                    Accessible.role: Accessible.List
                    Accessible.name: qsTr("Clipboard history")
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                    section.property: "section"
                    section.criteria: ViewSection.FullString
                    section.delegate: Text {
                        required property string section
                        width: ListView.view ? ListView.view.width : 0
                        text: section
                        leftPadding: 18
                        rightPadding: 12
                        topPadding: 10
                        bottomPadding: 4
                        color: Theme.secondaryText
                        font.family: Theme.family
                        font.pixelSize: Theme.px(11)
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                        Accessible.name: section
                    }

                    delegate: ItemRow {
                        width: ListView.view.width - 8
                        viewModel: root.viewModel
                        onMenuRequested: (position, x, y) => rowMenu.get().openFor(this, x, y)
                    }
                }

                EmptyState {
                    anchors.fill: parent
                    visible: root.viewModel.itemCount === 0
                    query: root.viewModel.query
                    group: root.viewModel.collectionName
                }

                MenuOnDemand {
                    id: rowMenu
                    anchor: list.parent
                    menu: RowMenu { viewModel: root.viewModel }
                }
            }

            // Stack bar.
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 36
                visible: root.viewModel.stackCount > 0
                color: Theme.cardFill
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 10
                    spacing: 8
                    Symbol { name: "view-paged"; size: 14; tint: Theme.accentText }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("%1 in stack").arg(root.viewModel.stackCount)
                        color: Theme.text
                        font.family: Theme.family
                        font.pixelSize: Theme.px(12)
                        font.weight: Font.Medium
                    }
                    PanelButton {
                        text: qsTr("Clear")
                        flat: true
                        onClicked: root.viewModel.clearStack()
                    }
                }
            }
        }

        Rectangle { Layout.fillHeight: true; width: 1; color: Theme.separator }

        PreviewPane {
            Layout.fillWidth: true
            Layout.fillHeight: true
            viewModel: root.viewModel
            settings: root.settings
        }
    }
}
