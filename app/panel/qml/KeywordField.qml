import QtQuick
import Quillet.Panel
import QtQuick.Controls
import QtQuick.Layouts

// The text clip's snippet keyword: typed anywhere, it is replaced by the clip's text.
RowLayout {
    id: field
    required property PanelViewModel viewModel
    property var clip: ({})
    property string draft
    property var shownID: -1

    spacing: 8
    onClipChanged: if (!input.activeFocus || clip.id !== shownID) reset()
    function reset() {
        shownID = clip.id
        draft = clip.keyword || ""
        input.text = draft
    }

    Connections {
        target: field.viewModel
        function onKeywordSaved(clipID, saved) {
            if (saved && clipID === field.clip.id && input.activeFocus)
                field.viewModel.isEditingField = false
        }
    }

    Symbol { name: "input-keyboard"; size: 13; tint: Theme.secondaryText }
    Text {
        text: qsTr("Snippet keyword")
        color: Theme.secondaryText
        font.family: Theme.family
        font.pixelSize: Theme.px(11)
        font.weight: Font.DemiBold
    }
    TextField {
        id: input
        objectName: "keywordField"
        Layout.preferredWidth: 120
        placeholderText: qsTr("e.g. ;sig")
        font.family: Theme.family
        font.pixelSize: Theme.px(12)
        Accessible.name: qsTr("Snippet keyword")
        Accessible.description: hint.text
        onTextEdited: field.draft = text
        onActiveFocusChanged: field.viewModel.isEditingField = activeFocus
        onAccepted: field.viewModel.setKeyword(field.draft, field.clip.id)
    }
    Text {
        id: hint
        Layout.fillWidth: true
        text: field.viewModel.keywordError.length > 0 ? field.viewModel.keywordError
            : (field.clip.keyword || "").length === 0 ? qsTr("Press Enter to save.")
            : qsTr("Type %1 in any app to paste this.").arg(field.clip.keyword)
        color: field.viewModel.keywordError.length > 0 ? Theme.error : Theme.secondaryText
        font.family: Theme.family
        font.pixelSize: Theme.px(11)
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
}
