import QtQuick
import Quillet.Panel
import QtQuick.Layouts

// Where the clip was copied from: the application, and the page or file.
ColumnLayout {
    id: card
    required property PanelViewModel viewModel
    property var clip: ({})
    spacing: 4

    PanelClipHelper { id: helper; viewModel: card.viewModel }

    readonly property string sourceKind: clip.sourceKind || "none"
    readonly property bool hasApp: (clip.sourceAppName || "").length > 0

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            text: card.clip.kind === "screenshot" ? qsTr("Screenshot of") : qsTr("Copied from")
            color: Theme.secondaryText
            font.family: Theme.family
            font.pixelSize: Theme.px(11)
            font.weight: Font.DemiBold
        }
        Image {
            visible: card.hasApp && status === Image.Ready && implicitWidth > 1
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            source: card.hasApp && (card.clip.sourceAppBundleID || "").length > 0 ? "image://quillet/app/" + card.clip.sourceAppBundleID : ""
            sourceSize: Qt.size(40, 40)
            cache: false
        }
        Text {
            visible: card.hasApp
            text: card.clip.sourceAppName || ""
            color: Theme.text
            font.family: Theme.family
            font.pixelSize: Theme.px(13)
            font.weight: Font.Medium
        }
        Item { Layout.fillWidth: true }
    }

    RowLayout {
        visible: card.sourceKind !== "none"
        Layout.fillWidth: true
        spacing: 8
        FaviconView {
            visible: card.sourceKind === "page"
            viewModel: card.viewModel
            host: card.clip.sourceHost || ""
            size: 16
        }
        Symbol { visible: card.sourceKind === "file"; name: "text-x-generic"; size: 16; tint: Theme.secondaryText }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Text {
                Layout.fillWidth: true
                text: card.sourceKind === "page" ? (card.clip.sourceTitle || card.clip.sourceHost || "") : (card.clip.sourceDisplayName || "")
                textFormat: Text.PlainText
                color: Theme.text
                font.family: Theme.family
                font.pixelSize: Theme.px(13)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                Layout.fillWidth: true
                text: card.sourceKind === "page" ? helper.displayAddress(card.clip.sourceURL || "") : helper.filePath(card.clip.sourceURL || "")
                textFormat: Text.PlainText
                color: Theme.secondaryText
                font.family: Theme.family
                font.pixelSize: Theme.px(11)
                elide: Text.ElideMiddle
            }
        }
    }
    Flow {
        visible: card.sourceKind !== "none"
        Layout.fillWidth: true
        Layout.leftMargin: 24
        spacing: 6
        PanelButton {
            text: card.sourceKind === "file" ? qsTr("Open file") : qsTr("Open page")
            onClicked: card.viewModel.openSource(card.clip.id)
        }
        PanelButton {
            visible: card.clip.canPasteWithSource === true
            text: qsTr("Paste with source")
            help: card.sourceKind === "file" ? qsTr("Pastes the text with the file it came from (Alt+Enter)") : qsTr("Pastes the text with a link to this page (Alt+Enter)")
            onClicked: card.viewModel.pasteWithSource(card.clip.id)
        }
    }
}
