import QtQuick
import Quillet.Panel
import QtQuick.Layouts

// What the list shows when it has no rows: an empty group, a search without results, or an
// empty history.
Item {
    id: empty
    property string query
    property string group
    // A presentation of its own instead of the list's (the preview's "Select an item").
    property string customTitle
    property string customDescription
    property string customSymbol

    readonly property int mode: group.length > 0 && query.length === 0 ? 0 : (query.length > 0 ? 1 : 2)
    readonly property string title: customTitle.length > 0 ? customTitle : mode === 0 ? qsTr("Nothing in “%1” yet").arg(group)
                                  : mode === 1 ? qsTr("No Results for “%1”").arg(query)
                                  : qsTr("Nothing copied yet")
    readonly property string description: customTitle.length > 0 ? customDescription : mode === 0 ? qsTr("Open any item's ⋯ menu and choose Save to Group.")
                                        : mode === 1 ? qsTr("Try from:firefox, site:github.com, type:screenshot, today or yesterday.")
                                        : qsTr("Copy text, a link or an image and it appears here.") + "\n" + qsTr("Press Super+Shift+V in any app to open Quillet.")
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ". " + description

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 340)
        spacing: 8
        Symbol {
            Layout.alignment: Qt.AlignHCenter
            size: 40
            name: empty.customSymbol.length > 0 ? empty.customSymbol : empty.mode === 0 ? "folder" : empty.mode === 1 ? "edit-find" : "edit-paste"
            tint: Theme.tertiaryText
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: empty.title
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            color: Theme.text
            font.family: Theme.family
            font.pixelSize: Theme.px(16)
            font.weight: Font.DemiBold
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: empty.description
            wrapMode: Text.Wrap
            color: Theme.secondaryText
            font.family: Theme.family
            font.pixelSize: Theme.px(12)
        }
    }
}
