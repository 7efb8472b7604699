import QtQuick
import Quillet.Panel
import QtQuick.Layouts

// Shown while the display refuses synthetic key presses: pastes then only reach the clipboard.
Rectangle {
    id: banner
    implicitHeight: column.implicitHeight + 16
    radius: 8
    color: Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.16)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: title.text + " " + detail.text

    RowLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8
        Symbol { Layout.alignment: Qt.AlignTop; name: "dialog-warning"; size: 16; tint: Theme.brand }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                id: title
                Layout.fillWidth: true
                text: qsTr("Turn on synthetic key presses to paste directly.")
                color: Theme.text
                wrapMode: Text.Wrap
                font.family: Theme.family
                font.pixelSize: Theme.px(12)
                font.weight: Font.DemiBold
            }
            Text {
                id: detail
                Layout.fillWidth: true
                text: qsTr("This display does not accept them (the X server's XTEST extension is off), so Quillet only puts items on the clipboard: press Ctrl+V yourself.")
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                font.family: Theme.family
                font.pixelSize: Theme.px(11)
            }
        }
    }
}
