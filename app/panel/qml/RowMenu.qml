import QtQuick
import Quillet.Panel
import QtQuick.Controls

// The menu of a row (secondary click). It acts on the row it was opened for; "Copy", "Pin",
// "Delete" and "New Group…" first make that row the selection.
Menu {
    id: menu
    required property PanelViewModel viewModel
    property int position: -1
    property var clipID: -1
    property string kind
    property bool hasRecognizedText: false
    property bool stacked: false
    property bool pinned: false
    property string sourceKind: "none"
    property bool canPasteWithSource: false
    property bool isTracked: false

    PanelClipHelper { id: helper; viewModel: menu.viewModel }

    function openFor(row, x, y) {
        position = row.position()
        clipID = row.clipID
        kind = row.kind
        hasRecognizedText = row.hasRecognizedText
        stacked = row.stacked
        pinned = row.pinned
        sourceKind = row.sourceKind
        canPasteWithSource = viewModel.canPasteWithSource(clipID)
        isTracked = helper.isTrackedLink(clipID)
        popup(row, x, y)
    }

    readonly property bool isPicture: kind === "image" || kind === "screenshot"

    MenuEntry { text: qsTr("Paste"); onTriggered: menu.viewModel.paste(menu.position) }
    MenuEntry {
        text: qsTr("Paste text")
        visible: menu.isPicture && menu.hasRecognizedText
        onTriggered: menu.viewModel.paste(menu.position, true)
    }
    MenuEntry {
        text: qsTr("Copy text")
        visible: menu.isPicture && menu.hasRecognizedText
        onTriggered: menu.viewModel.copyText(menu.clipID)
    }
    MenuEntry {
        text: qsTr("Paste as plain text")
        visible: !menu.isPicture
        onTriggered: menu.viewModel.paste(menu.position, true)
    }
    MenuEntry {
        text: qsTr("Copy")
        onTriggered: {
            menu.viewModel.select(menu.position)
            menu.viewModel.copySelectedOnly()
        }
    }
    SaveToGroupMenu {
        viewModel: menu.viewModel
        clipID: menu.clipID
        selectPosition: menu.position
    }
    MenuEntry {
        text: menu.stacked ? qsTr("Remove from stack") : qsTr("Add to stack")
        onTriggered: menu.viewModel.toggleStack(menu.clipID)
    }
    MenuSeparator {}
    MenuEntry {
        text: menu.sourceKind === "file" ? qsTr("Open file") : qsTr("Open page")
        visible: menu.sourceKind !== "none"
        onTriggered: menu.viewModel.openSource(menu.clipID)
    }
    MenuEntry {
        text: qsTr("Paste with source")
        visible: menu.canPasteWithSource
        onTriggered: menu.viewModel.pasteWithSource(menu.clipID)
    }
    MenuEntry {
        text: qsTr("Open link")
        visible: menu.kind === "link"
        onTriggered: menu.viewModel.openLink(menu.clipID)
    }
    MenuEntry {
        text: qsTr("Paste clean link")
        visible: menu.kind === "link" && menu.isTracked
        onTriggered: menu.viewModel.pasteLink(menu.clipID, true)
    }
    MenuEntry {
        text: qsTr("Copy clean link")
        visible: menu.kind === "link" && menu.isTracked
        onTriggered: menu.viewModel.copyCleanLink(menu.clipID)
    }
    MenuEntry {
        text: menu.pinned ? qsTr("Unpin") : qsTr("Pin")
        onTriggered: {
            menu.viewModel.select(menu.position)
            menu.viewModel.togglePinSelected()
        }
    }
    MenuEntry {
        text: qsTr("Delete")
        destructive: true
        onTriggered: {
            menu.viewModel.select(menu.position)
            menu.viewModel.deleteSelected()
        }
    }
}
