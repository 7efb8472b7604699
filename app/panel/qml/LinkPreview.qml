import QtQuick
import Quillet.Panel
import QtQuick.Controls
import QtQuick.Layouts

// A link clip: its site, its address (cleaned of tracking parameters when links are cleaned)
// and what can be done with it.
ColumnLayout {
    id: link
    required property PanelViewModel viewModel
    required property AppSettings settings
    property var clip: ({})
    property bool showOriginal: false
    property var shownID: -1

    spacing: 10
    onClipChanged: if (clip.id !== shownID) { shownID = clip.id; showOriginal = false }

    readonly property string original: clip.text || ""
    readonly property bool isTracked: clip.isTracked === true
    readonly property bool cleaning: settings.cleanLinks

    RowLayout {
        visible: (link.clip.linkHost || "").length > 0
        spacing: 6
        FaviconView { viewModel: link.viewModel; host: link.clip.linkHost || ""; size: 16 }
        Text {
            text: link.clip.linkHost || ""
            color: Theme.secondaryText
            font.family: Theme.family
            font.pixelSize: Theme.px(12)
        }
    }
    TextEdit {
        Layout.fillWidth: true
        text: link.cleaning && !link.showOriginal ? (link.clip.cleanedText || link.original) : link.original
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        color: Theme.text
        selectionColor: Theme.accent
        selectedTextColor: Theme.textOnAccent
        font.family: Theme.family
        font.pixelSize: Theme.px(15)
        font.weight: Font.DemiBold
        property bool isClipText: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    RowLayout {
        visible: link.isTracked
        spacing: 6
        Symbol { name: "security-high"; size: 12; tint: Theme.secondaryText }
        Text {
            text: link.cleaning ? qsTr("Tracking removed when pasting") : qsTr("This link has tracking parameters")
            color: Theme.secondaryText
            font.family: Theme.family
            font.pixelSize: Theme.px(11)
        }
    }
    Flow {
        Layout.fillWidth: true
        spacing: 6
        PanelButton {
            visible: link.isTracked && link.cleaning
            text: qsTr("Paste original")
            onClicked: link.viewModel.pasteLink(link.clip.id, false)
        }
        PanelButton {
            visible: link.isTracked && link.cleaning
            text: link.showOriginal ? qsTr("Show clean link") : qsTr("Show original")
            onClicked: link.showOriginal = !link.showOriginal
        }
        PanelButton {
            visible: link.isTracked && !link.cleaning
            text: qsTr("Paste clean link")
            onClicked: link.viewModel.pasteLink(link.clip.id, true)
        }
        PanelButton {
            visible: link.isTracked && !link.cleaning
            text: qsTr("Copy clean link")
            onClicked: link.viewModel.copyCleanLink(link.clip.id)
        }
        PanelButton {
            text: qsTr("Open link")
            onClicked: link.viewModel.openLink(link.clip.id)
        }
    }
    Item { Layout.fillHeight: true }
}
