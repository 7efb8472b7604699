import QtQuick
import Quillet.Panel
import QtQuick.Controls
import QtQuick.Layouts

// The colour a text names, with its forms to copy.
Rectangle {
    id: card
    required property PanelViewModel viewModel
    property var details: ({})

    implicitHeight: layout.implicitHeight + 24
    radius: 10
    color: Theme.cardFill

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        Rectangle {
            Layout.preferredWidth: 88
            Layout.preferredHeight: 88
            radius: 12
            color: card.details.colorHex || "transparent"
            border.width: 1
            border.color: Theme.swatchBorder
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Colour %1").arg(card.details.colorHex || "")
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Repeater {
                model: [card.details.colorHex, card.details.colorRgb, card.details.colorHsl]
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    TextEdit {
                        Layout.fillWidth: true
                        text: parent.modelData || ""
                        readOnly: true
                        selectByMouse: true
                        color: Theme.text
                        selectionColor: Theme.accent
                        selectedTextColor: Theme.textOnAccent
                        font.family: Theme.monoFamily
                        font.pixelSize: Theme.px(12)
                    }
                    PanelButton {
                        text: qsTr("Copy")
                        Accessible.name: qsTr("Copy %1").arg(parent.modelData || "")
                        onClicked: card.viewModel.copyValue(parent.modelData)
                    }
                }
            }
        }
    }
}
