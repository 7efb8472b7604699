import QtQuick
import Quillet.Panel
import QtQuick.Controls
import QtQuick.Layouts

// The text recognised in a picture, with a button to copy it.
ColumnLayout {
    id: block
    property string text
    property bool expanded: false
    signal copyRequested()

    spacing: 4
    readonly property int lineCount: text.split(/\r\n|[\n\v\f\r\u0085\u2028\u2029]/).filter(l => l.length > 0).length

    RowLayout {
        Layout.fillWidth: true
        Symbol { name: "edit-find"; size: 12; tint: Theme.secondaryText }
        Text {
            Layout.fillWidth: true
            text: qsTr("Text in image")
            color: Theme.secondaryText
            font.family: Theme.family
            font.pixelSize: Theme.px(11)
            font.weight: Font.DemiBold
        }
        PanelButton { text: qsTr("Copy text"); onClicked: block.copyRequested() }
    }
    ScrollView {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(recognised.implicitHeight, block.expanded ? 220 : 88)
        clip: true
        TextEdit {
            id: recognised
            width: block.width - 12
            text: block.text
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: Theme.text
            selectionColor: Theme.accent
            selectedTextColor: Theme.textOnAccent
            font.family: Theme.family
            font.pixelSize: Theme.px(12)
            property bool isClipText: true
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("Text in image")
        }
    }
    PanelButton {
        visible: block.lineCount >= 6
        text: block.expanded ? qsTr("Show less") : qsTr("Show more")
        font.pixelSize: Theme.px(11)
        flat: true
        onClicked: block.expanded = !block.expanded
    }
}
