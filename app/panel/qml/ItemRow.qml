import QtQuick
import Quillet.Panel
import QtQuick.Controls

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

    implicitHeight: Math.max(32, texts.height) + 14
    Accessible.role: Accessible.ListItem
    Accessible.name: accessibleText
    Accessible.selected: selected

    readonly property color primary: selected ? Theme.textOnAccent : Theme.text
    readonly property color secondary: selected ? Theme.textOnAccentSecondary : Theme.secondaryText
    readonly property color tertiary: selected ? Theme.textOnAccentTertiary : Theme.tertiaryText
    // The row's place in the list now, also while the list is being refreshed.
    function position() {
        const found = viewModel.indexOf(clipID)
        return found >= 0 ? found : index
    }
    function symbolURL(name, tint) {
        return name.length > 0 ? "image://quillet/symbol/" + name + "?color=" + encodeURIComponent(tint.toString()) : ""
    }

    // Rows are made and rebound for every page of results, so the delegate is kept flat: plain
    // anchors and positioners instead of layouts, and the marks few rows carry (group, stack,
    // key, site, file, pin) made only on the rows that show them.

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        radius: 8
        color: row.selected ? Theme.accent : (row.hovered ? Theme.hoverFill : "transparent")
    }

    // Leading mark.
    Item {
        id: lead
        x: 16
        y: Math.round((parent.height - height) / 2)
        width: 32
        height: 32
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
        Image {
            readonly property bool shown: row.iconSource !== "swatch" && !thumbnail.visible && !appIcon.visible
            anchors.centerIn: parent
            width: 16
            height: 16
            visible: shown
            sourceSize: Qt.size(32, 32)
            fillMode: Image.PreserveAspectFit
            smooth: true
            source: shown ? row.symbolURL(row.kindSymbol, row.secondary) : ""
            Accessible.ignored: true
        }
    }

    Item {
        id: texts
        anchors.left: lead.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: Math.round((parent.height - height) / 2)
        height: firstLine.height + 2 + secondLine.height

        Item {
            id: firstLine
            width: parent.width
            height: Math.ceil(Math.max(title.height, marks.height))
            Text {
                id: title
                anchors.left: parent.left
                anchors.right: marks.left
                anchors.rightMargin: 8
                y: Math.round((parent.height - height) / 2)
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
            Row {
                id: marks
                anchors.right: parent.right
                spacing: 4
                Text {
                    width: Math.ceil(implicitWidth)
                    text: row.relativeTime
                    color: row.tertiary
                    font.family: Theme.family
                    font.pixelSize: Theme.px(11)
                }
                Loader {
                    active: row.inGroup
                    visible: active
                    sourceComponent: Symbol {
                        name: "folder"
                        size: 11
                        tint: row.selected ? Theme.textOnAccentMark : Theme.accentText
                        ToolTip.visible: groupHover.hovered
                        ToolTip.text: qsTr("Saved to a group")
                        HoverHandler { id: groupHover }
                    }
                }
                Loader {
                    active: row.stacked
                    visible: active
                    sourceComponent: Symbol {
                        name: "emblem-ok"
                        size: 14
                        tint: row.selected ? Theme.textOnAccent : Theme.accentText
                    }
                }
                Loader {
                    active: row.keycap.length > 0
                    visible: active
                    sourceComponent: Keycap {
                        width: Math.ceil(implicitWidth)
                        key: row.keycap
                        accented: row.selected
                    }
                }
            }
        }

        Item {
            id: secondLine
            y: firstLine.height + 2
            width: parent.width
            height: Math.ceil(Math.max(origin.height, host.height))
            Row {
                id: origin
                y: Math.round((parent.height - height) / 2)
                spacing: 4
                Image {
                    y: Math.round((parent.height - height) / 2)
                    width: 10
                    height: 10
                    sourceSize: Qt.size(20, 20)
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    source: row.symbolURL(row.kindSymbol, row.selected ? Theme.textOnAccentFaint : Theme.tertiaryText)
                    Accessible.ignored: true
                }
                Text {
                    y: Math.round((parent.height - height) / 2)
                    visible: row.appName.length > 0
                    width: Math.min(Math.ceil(implicitWidth), 140)
                    text: row.appName
                    color: row.secondary
                    font.family: Theme.family
                    font.pixelSize: Theme.px(11)
                    elide: Text.ElideRight
                }
                Loader {
                    y: Math.round((parent.height - height) / 2)
                    active: row.faviconHost.length > 0
                    visible: active
                    sourceComponent: FaviconView {
                        viewModel: row.viewModel
                        host: row.faviconHost
                        size: 12
                        tint: row.secondary
                    }
                }
                Loader {
                    y: Math.round((parent.height - height) / 2)
                    active: row.sourceKind === "file"
                    visible: active
                    sourceComponent: Symbol {
                        name: "text-x-generic"
                        size: 11
                        tint: row.secondary
                    }
                }
            }
            Text {
                id: host
                anchors.left: origin.right
                anchors.leftMargin: 4
                anchors.right: pin.active ? pin.left : parent.right
                anchors.rightMargin: pin.active ? 4 : 0
                y: Math.round((parent.height - height) / 2)
                text: row.faviconHost.length > 0 ? row.faviconHost : (row.sourceKind === "file" ? row.sourceDisplayName : "")
                textFormat: Text.PlainText
                color: row.secondary
                font.family: Theme.family
                font.pixelSize: Theme.px(11)
                elide: Text.ElideMiddle
            }
            Loader {
                id: pin
                anchors.right: parent.right
                y: Math.round((parent.height - height) / 2)
                active: row.pinned
                visible: active
                sourceComponent: Symbol {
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
