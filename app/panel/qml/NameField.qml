import QtQuick
import Quillet.Panel
import QtQuick.Controls
import QtQuick.Layouts

// The clip's name, shown in the list instead of its text; saved with Enter.
ColumnLayout {
    id: field
    required property PanelViewModel viewModel
    property var clip: ({})
    property string draft

    spacing: 2
    onClipChanged: if (!input.activeFocus || clip.id !== shownID) reset()
    property var shownID: -1
    function reset() {
        shownID = clip.id
        draft = clip.name || ""
        input.text = draft
    }

    Connections {
        target: field.viewModel
        function onNameSaved(clipID, saved) {
            if (saved && clipID === field.clip.id && input.activeFocus)
                field.viewModel.isEditingField = false
        }
    }

    RowLayout {
        spacing: 8
        Symbol { name: "bookmark-new"; size: 13; tint: Theme.secondaryText }
        Text {
            text: qsTr("Name")
            color: Theme.secondaryText
            font.family: Theme.family
            font.pixelSize: Theme.px(11)
            font.weight: Font.DemiBold
        }
        TextField {
            id: input
            objectName: "nameField"
            Layout.preferredWidth: 200
            placeholderText: qsTr("Optional")
            font.family: Theme.family
            font.pixelSize: Theme.px(12)
            Accessible.name: qsTr("Name")
            Accessible.description: hint.text
            onTextEdited: field.draft = text
            onActiveFocusChanged: field.viewModel.isEditingField = activeFocus
            onAccepted: if (field.clip.id >= 0) field.viewModel.setName(field.draft, field.clip.id)
        }
        Text {
            id: hint
            Layout.fillWidth: true
            text: (field.clip.name || "").length > 0 ? qsTr("Shown in the list instead of the text.") : qsTr("Press Enter to save.")
            color: Theme.secondaryText
            font.family: Theme.family
            font.pixelSize: Theme.px(11)
            elide: Text.ElideRight
        }
    }
}
