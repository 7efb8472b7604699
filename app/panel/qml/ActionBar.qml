import QtQuick
import Quillet.Panel
import QtQuick.Controls
import QtQuick.Layouts

// The paste buttons of the selected clip, or of the paste stack while it holds clips, and the
// "⋯" menu with everything else.
RowLayout {
    id: bar
    required property PanelViewModel viewModel
    property var clip: ({})
    spacing: 8

    readonly property int stackCount: viewModel.stackCount
    readonly property bool inStack: clip.id >= 0 && viewModel.stackIDs.indexOf(clip.id) >= 0
    readonly property string target: viewModel.targetAppName
    readonly property bool isPicture: clip.kind === "image" || clip.kind === "screenshot"
    readonly property bool hasRecognizedText: (clip.ocrText || "").trim().length > 0

    // Stack mode.
    PanelButton {
        visible: bar.stackCount > 0
        prominent: true
        Layout.fillWidth: true
        Layout.minimumWidth: 100
        Layout.maximumWidth: implicitWidth
        text: bar.target.length > 0 ? qsTr("Paste all %1 into %2").arg(bar.stackCount).arg(bar.target) : qsTr("Paste all (%1)").arg(bar.stackCount)
        compactText: qsTr("Paste all (%1)").arg(bar.stackCount)
        keyHint: qsTr("Enter")
        onClicked: bar.viewModel.pasteStackJoined()
    }
    PanelButton {
        visible: bar.stackCount > 0
        text: qsTr("Paste one by one")
        keyHint: qsTr("Ctrl+Enter")
        onClicked: bar.viewModel.pasteStackOneByOne()
    }
    PanelButton {
        visible: bar.stackCount > 0
        text: bar.inStack ? qsTr("Remove from stack") : qsTr("Add to stack")
        // No key hint: with the two paste buttons it would push the menu out of the bar.
        onClicked: bar.viewModel.toggleStack(-1)
    }

    // One clip.
    PanelButton {
        visible: bar.stackCount === 0
        prominent: true
        Layout.fillWidth: true
        Layout.minimumWidth: 150
        Layout.maximumWidth: 320
        text: bar.target.length > 0 ? qsTr("Paste in %1").arg(bar.target) : qsTr("Paste")
        compactText: qsTr("Paste")
        keyHint: qsTr("Enter")
        help: qsTr("Puts the item on the clipboard and presses Ctrl+V in %1").arg(bar.target.length > 0 ? bar.target : qsTr("the app you came from"))
        onClicked: bar.viewModel.paste(-1)
    }
    PanelButton {
        visible: bar.stackCount === 0 && (!bar.isPicture || bar.hasRecognizedText)
        text: bar.isPicture ? qsTr("Paste text") : qsTr("Plain text")
        keyHint: qsTr("Shift+Enter")
        help: bar.isPicture ? qsTr("Paste the recognised text instead of the image (Shift+Enter)") : qsTr("Paste without formatting — no fonts, colors or links (Shift+Enter)")
        onClicked: bar.viewModel.paste(-1, true)
    }
    PanelButton {
        visible: bar.stackCount === 0
        text: qsTr("Copy")
        keyHint: qsTr("Ctrl+C")
        help: qsTr("Only puts it on the clipboard — paste it yourself, anywhere, later (Ctrl+C)")
        onClicked: bar.viewModel.copySelectedOnly()
    }
    Item { Layout.fillWidth: true }
    SymbolButton {
        id: more
        objectName: "moreActions"
        visible: bar.stackCount === 0
        symbol: "view-more"
        tint: Theme.text
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: qsTr("Pin, paste stack, open source, delete")
        Accessible.name: qsTr("More actions")
        Accessible.description: ToolTip.text
        onClicked: moreMenu.get().open()

        MenuOnDemand {
            id: moreMenu
            anchor: more
            menu: Menu {
                y: -height
                MenuEntry {
                    text: bar.clip.isPinned ? qsTr("Unpin") : qsTr("Pin to top")
                    keyHint: qsTr("Ctrl+P")
                    onTriggered: bar.viewModel.togglePinSelected()
                }
                SaveToGroupMenu { viewModel: bar.viewModel; clipID: bar.clip.id === undefined ? -1 : bar.clip.id }
                MenuEntry {
                    text: bar.inStack ? qsTr("Remove from paste stack") : qsTr("Add to paste stack")
                    keyHint: qsTr("Ctrl+S")
                    onTriggered: bar.viewModel.toggleStack(-1)
                }
                MenuEntry {
                    visible: (bar.clip.sourceKind || "none") !== "none"
                    text: bar.clip.sourceKind === "file" ? qsTr("Open file") : qsTr("Open page")
                    keyHint: qsTr("Ctrl+O")
                    onTriggered: bar.viewModel.openSource(bar.clip.id)
                }
                MenuEntry {
                    visible: bar.clip.kind === "link"
                    text: qsTr("Open link")
                    onTriggered: bar.viewModel.openLink(bar.clip.id)
                }
                MenuEntry {
                    visible: bar.clip.canPasteWithSource === true
                    text: qsTr("Paste with source")
                    keyHint: qsTr("Alt+Enter")
                    onTriggered: bar.viewModel.pasteWithSource(bar.clip.id)
                }
                MenuSeparator {}
                MenuEntry { text: qsTr("Insights…"); onTriggered: bar.viewModel.showInsights() }
                MenuEntry { text: qsTr("Settings…"); onTriggered: bar.viewModel.showSettings() }
                MenuSeparator {}
                MenuEntry {
                    text: qsTr("Delete")
                    keyHint: qsTr("Ctrl+BackSpace")
                    destructive: true
                    onTriggered: bar.viewModel.deleteSelected()
                }
            }
        }
    }
}
