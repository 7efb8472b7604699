import QtQuick
import Quillet.Panel
import QtQuick.Controls
import QtQuick.Layouts

// The selected clip in full: its kind and figures, its text, link or picture, its name and
// keyword, where it came from, and the action bar.
Item {
    id: pane
    required property PanelViewModel viewModel
    required property AppSettings settings

    readonly property var clip: viewModel.selected
    readonly property var details: viewModel.selectedDetails
    readonly property bool hasClip: clip !== undefined && clip.id !== undefined
    readonly property bool isPicture: hasClip && (clip.kind === "image" || clip.kind === "screenshot")

    PanelClipHelper { id: helper; viewModel: pane.viewModel }

    EmptyState {
        anchors.fill: parent
        visible: !pane.hasClip
        customTitle: qsTr("Select an item")
        customDescription: qsTr("Use ↑ ↓ to move and Enter to paste.")
        customSymbol: "input-mouse"
    }

    ColumnLayout {
        anchors.fill: parent
        visible: pane.hasClip
        spacing: 0

        // Header.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 10
            Symbol {
                name: pane.clip.kind === "link" ? "insert-link" : pane.clip.kind === "image" ? "image-x-generic" : pane.clip.kind === "screenshot" ? "camera-photo" : "format-justify-left"
                size: 13
                tint: Theme.text
            }
            Text {
                text: pane.clip.kindTitle || ""
                color: Theme.text
                font.family: Theme.family
                font.pixelSize: Theme.px(12)
                font.weight: Font.Medium
            }
            Text {
                visible: pane.clip.kind === "text"
                text: qsTr("%1 characters").arg(helper.formatCount(pane.clip.characterCount || 0))
                color: Theme.secondaryText
                font.family: Theme.family
                font.pixelSize: Theme.px(11)
            }
            Text {
                visible: pane.clip.kind === "text" && pane.clip.lineCount > 1
                text: qsTr("%1 lines").arg(helper.formatCount(pane.clip.lineCount || 0))
                color: Theme.secondaryText
                font.family: Theme.family
                font.pixelSize: Theme.px(11)
            }
            Text {
                visible: pane.isPicture && pane.clip.imageWidth !== undefined && pane.clip.imageHeight !== undefined
                text: pane.clip.imageWidth + " × " + pane.clip.imageHeight
                color: Theme.secondaryText
                font.family: Theme.family
                font.pixelSize: Theme.px(11)
            }
            Text {
                text: (pane.clip.kind === "screenshot" ? qsTr("Taken %1") : qsTr("Copied %1")).arg(pane.clip.relativeTime || "")
                color: Theme.secondaryText
                font.family: Theme.family
                font.pixelSize: Theme.px(11)
            }
            Text {
                visible: pane.clip.copyCount >= 2
                text: "×" + pane.clip.copyCount
                color: Theme.tertiaryText
                font.family: Theme.family
                font.pixelSize: Theme.px(11)
            }
            Item { Layout.fillWidth: true }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }

        // Content.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            ScrollView {
                id: textScroll
                anchors.fill: parent
                anchors.margins: 16
                visible: pane.clip.kind === "text"
                contentWidth: availableWidth
                // A column, not a layout: a layout asks the text for its implicit width, which
                // makes the text edit lay out the whole text a second time without wrapping on
                // every change.
                Column {
                    width: textScroll.availableWidth
                    spacing: 10
                    TextEdit {
                        id: clipText
                        objectName: "clipText"
                        // A long text is laid out whole only once the selection rests on it or
                        // the text is used: the first screenful is shown at once, so moving
                        // through the list never waits for thousands of lines to be laid out.
                        readonly property string wholeText: pane.clip.kind === "text" ? (pane.clip.text || "") : ""
                        readonly property int firstScreen: 2000
                        property string restedText: ""
                        function showWhole() {
                            wholeLater.stop()
                            restedText = wholeText
                        }
                        function firstPart(value) {
                            let end = firstScreen
                            const code = value.charCodeAt(end)
                            if (code >= 0xDC00 && code <= 0xDFFF)
                                --end
                            return value.slice(0, end)
                        }
                        onWholeTextChanged: {
                            if (wholeText.length > firstScreen && restedText !== wholeText)
                                wholeLater.restart()
                            else
                                wholeLater.stop()
                        }
                        onActiveFocusChanged: if (activeFocus) showWhole()
                        Timer {
                            id: wholeLater
                            interval: 250
                            onTriggered: clipText.showWhole()
                        }

                        width: parent.width
                        text: wholeText.length <= firstScreen || restedText === wholeText ? wholeText : firstPart(wholeText)
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        color: Theme.text
                        selectionColor: Theme.accent
                        selectedTextColor: Theme.textOnAccent
                        font.family: pane.details.isCode === true ? Theme.monoFamily : Theme.family
                        font.pixelSize: pane.details.isCode === true ? Theme.px(12) : Theme.px(13)
                        property bool isClipText: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("Text of the item")
                    }
                    Text {
                        visible: pane.clip.isTextCut === true
                        text: qsTr("Showing the first 20,000 characters.")
                        color: Theme.secondaryText
                        font.family: Theme.family
                        font.pixelSize: Theme.px(11)
                    }
                    ColorCard {
                        width: parent.width
                        visible: pane.details.hasColor === true
                        viewModel: pane.viewModel
                        details: pane.details
                    }
                    ContactActions {
                        width: parent.width
                        visible: (pane.details.emails || []).length > 0 || (pane.details.phones || []).length > 0
                        viewModel: pane.viewModel
                        details: pane.details
                    }
                }
            }

            LinkPreview {
                anchors.fill: parent
                anchors.margins: 16
                visible: pane.clip.kind === "link"
                viewModel: pane.viewModel
                settings: pane.settings
                clip: pane.clip.kind === "link" ? pane.clip : ({})
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                visible: pane.isPicture
                spacing: 8
                Image {
                    id: picture
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // A thumbnail that does not decode comes as one pixel.
                    visible: !pane.clip.isImageMissing && status !== Image.Error && !(status === Image.Ready && implicitWidth <= 1)
                    source: pane.isPicture ? (pane.clip.thumbnailURL || "") : ""
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    smooth: true
                    Accessible.role: Accessible.Graphic
                    Accessible.name: pane.clip.kindTitle || ""
                }
                EmptyState {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    visible: !picture.visible
                    customTitle: qsTr("Image missing")
                    customDescription: qsTr("The image file is no longer on disk.")
                    customSymbol: "image-x-generic"
                }
                TextInImageBlock {
                    Layout.fillWidth: true
                    visible: (pane.clip.ocrText || "").length > 0
                    text: pane.clip.ocrText || ""
                    onCopyRequested: pane.viewModel.copyText(pane.clip.id)
                }
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }
        NameField {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            viewModel: pane.viewModel
            clip: pane.clip
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator; visible: pane.clip.kind === "text" }
        KeywordField {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            visible: pane.clip.kind === "text"
            viewModel: pane.viewModel
            clip: pane.clip
        }
        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: Theme.separator
            visible: source.visible
        }
        CopiedFromCard {
            id: source
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.leftMargin: 16
            visible: (pane.clip.sourceAppName || "").length > 0 || (pane.clip.sourceKind || "none") !== "none"
            viewModel: pane.viewModel
            clip: pane.clip
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }
        ActionBar {
            Layout.fillWidth: true
            Layout.margins: 10
            Layout.leftMargin: 16
            Layout.rightMargin: 12
            viewModel: pane.viewModel
            clip: pane.clip
        }
    }
}
