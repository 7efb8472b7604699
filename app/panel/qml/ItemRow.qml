import QtQuick
import Quillet.Panel
import QtQuick.Controls
import QtQuick.Layouts

// One clip of the list: its mark (colour, thumbnail, application icon or kind), its title, when
// it was last used, its marks (group, stack, pin), its key and where it came from.
Item {
    id: row
    required property PanelViewModel viewModel
    required property int index
    required property var clipID
    required property string title
    required property bool hasName
    required property string kind
    required property string kindSymbol
    required property string iconSource
    required property string swatchColor
    required property string thumbnailURL
    required property string appBundleID
    required property string appName
    required property string relativeTime
    required property bool pinned
    required property bool inGroup
    required property bool selected
    required property bool hovered
    required property bool stacked
    required property string keycap
    required property bool isCode
    required property string sourceKind
    required property string sourceHost
    required property string sourceDisplayName
    required property string faviconHost
    required property bool hasRecognizedText
    required property bool rightToLeft
    required property string accessibleText

    signal menuRequested(int position, real x, real y)

    implicitHeight: content.implicitHeight + 14
    Accessible.role: Accessible.ListItem
    Accessible.name: accessibleText
    Accessible.selected: selected

    readonly property color primary: selected ? Theme.textOnAccent : Theme.text
    readonly property color secondary: selected ? Qt.rgba(Theme.textOnAccent.r, Theme.textOnAccent.g, Theme.textOnAccent.b, 0.8) : Theme.secondaryText
    readonly property color tertiary: selected ? Qt.rgba(Theme.textOnAccent.r, Theme.textOnAccent.g, Theme.textOnAccent.b, 0.75) : Theme.tertiaryText
    // The row's place in the list now, also while the list is being refreshed.
    function position() {
        const found = viewModel.indexOf(clipID)
        return found >= 0 ? found : index
    }

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        radius: 8
        color: row.selected ? Theme.accent : (row.hovered ? Theme.hoverFill : "transparent")
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 7
        anchors.bottomMargin: 7
        spacing: 10

        // Leading mark.
        Item {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            Layout.alignment: Qt.AlignVCenter
            Rectangle {
                anchors.fill: parent
                visible: row.iconSource === "swatch"
                radius: 8
                color: row.swatchColor.length > 0 ? row.swatchColor : "transparent"
                border.width: 1
                border.color: Theme.swatchBorder
            }
            Image {
                id: thumbnail
                anchors.fill: parent
                // A thumbnail that does not decode comes as one pixel: the kind symbol shows.
                visible: row.iconSource === "thumbnail" && status === Image.Ready && implicitWidth > 1
                source: row.iconSource === "thumbnail" ? row.thumbnailURL : ""
                sourceSize: Qt.size(64, 64)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                smooth: true
            }
            Image {
                id: appIcon
                anchors.centerIn: parent
                width: 28
                height: 28
                visible: row.iconSource === "appIcon" && status === Image.Ready && implicitWidth > 1
                source: row.iconSource === "appIcon" && row.appBundleID.length > 0 ? "image://quillet/app/" + row.appBundleID : ""
                sourceSize: Qt.size(56, 56)
                cache: false
            }
            Symbol {
                anchors.centerIn: parent
                size: 16
                name: row.kindSymbol
                tint: row.secondary
                visible: !(row.iconSource === "swatch") && !thumbnail.visible && !appIcon.visible
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    Layout.fillWidth: true
                    text: row.title
                    textFormat: Text.PlainText
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    horizontalAlignment: row.rightToLeft ? Text.AlignRight : Text.AlignLeft
                    color: row.primary
                    font.family: row.isCode ? Theme.monoFamily : Theme.family
                    font.pixelSize: row.isCode ? Theme.px(12) : Theme.px(13)
                    font.weight: row.hasName ? Font.DemiBold : Font.Normal
                }
                Text {
                    Layout.alignment: Qt.AlignTop
                    Layout.leftMargin: 4
                    text: row.relativeTime
                    color: row.tertiary
                    font.family: Theme.family
                    font.pixelSize: Theme.px(11)
                }
                Symbol {
                    Layout.alignment: Qt.AlignTop
                    visible: row.inGroup
                    name: "folder"
                    size: 11
                    tint: row.selected ? Qt.rgba(Theme.textOnAccent.r, Theme.textOnAccent.g, Theme.textOnAccent.b, 0.85) : Theme.accentText
                    ToolTip.visible: groupHover.hovered
                    ToolTip.text: qsTr("Saved to a group")
                    HoverHandler { id: groupHover }
                }
                Symbol {
                    Layout.alignment: Qt.AlignTop
                    visible: row.stacked
                    name: "emblem-ok"
                    size: 14
                    tint: row.selected ? Theme.textOnAccent : Theme.accentText
                }
                Keycap {
                    Layout.alignment: Qt.AlignTop
                    visible: row.keycap.length > 0
                    key: row.keycap
                    accented: row.selected
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                Symbol { name: row.kindSymbol; size: 10; tint: row.selected ? Qt.rgba(Theme.textOnAccent.r, Theme.textOnAccent.g, Theme.textOnAccent.b, 0.6) : Theme.tertiaryText }
                Text {
                    visible: row.appName.length > 0
                    text: row.appName
                    color: row.secondary
                    font.family: Theme.family
                    font.pixelSize: Theme.px(11)
                    elide: Text.ElideRight
                    Layout.maximumWidth: 140
                }
                FaviconView {
                    visible: row.faviconHost.length > 0
                    viewModel: row.viewModel
                    host: row.faviconHost
                    size: 12
                    tint: row.secondary
                }
                Symbol {
                    visible: row.sourceKind === "file"
                    name: "text-x-generic"
                    size: 11
                    tint: row.secondary
                }
                Text {
                    Layout.fillWidth: true
                    text: row.faviconHost.length > 0 ? row.faviconHost : (row.sourceKind === "file" ? row.sourceDisplayName : "")
                    textFormat: Text.PlainText
                    color: row.secondary
                    font.family: Theme.family
                    font.pixelSize: Theme.px(11)
                    elide: Text.ElideMiddle
                }
                Symbol {
                    visible: row.pinned
                    name: "view-pin"
                    size: 11
                    tint: row.selected ? Theme.textOnAccent : Theme.brand
                }
            }
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onEntered: row.viewModel.hoveredIndex = row.index
        onExited: if (row.viewModel.hoveredIndex === row.index) row.viewModel.hoveredIndex = -1
        onClicked: (mouse) => {
            const p = row.position()
            if (mouse.button === Qt.RightButton) {
                row.menuRequested(p, mouse.x, mouse.y)
                return
            }
            row.viewModel.select(p)
            if (mouse.modifiers & Qt.ControlModifier)
                row.viewModel.toggleStack(row.clipID)
        }
        onDoubleClicked: (mouse) => {
            if (mouse.button === Qt.LeftButton)
                row.viewModel.paste(row.position())
        }
        property point pressedAt
        onPressed: (mouse) => pressedAt = Qt.point(mouse.x, mouse.y)
        onPositionChanged: (mouse) => {
            if (!(mouse.buttons & Qt.LeftButton) || dragProxy.Drag.active)
                return
            if (Math.abs(mouse.x - pressedAt.x) + Math.abs(mouse.y - pressedAt.y) < 10)
                return
            // What a drag carries is made only when one starts: a picture is staged as a file.
            dragProxy.Drag.mimeData = row.viewModel.dragData(row.clipID)
            dragProxy.Drag.active = true
        }
    }

    Item {
        id: dragProxy
        Drag.dragType: Drag.Automatic
        Drag.supportedActions: Qt.CopyAction
    }
}
