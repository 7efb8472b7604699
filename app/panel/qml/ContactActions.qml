import QtQuick
import Quillet.Panel
import QtQuick.Layouts

// Buttons for the e-mail addresses and telephone numbers found in a text (three of each).
Flow {
    id: actions
    required property PanelViewModel viewModel
    property var details: ({})
    spacing: 6

    Repeater {
        model: (actions.details.emails || []).slice(0, 3)
        delegate: PanelButton {
            required property string modelData
            text: qsTr("Email %1").arg(modelData)
            onClicked: actions.viewModel.openEmail(modelData)
        }
    }
    Repeater {
        model: (actions.details.phones || []).slice(0, 3)
        delegate: PanelButton {
            required property string modelData
            text: qsTr("Call %1").arg(modelData)
            onClicked: actions.viewModel.callNumber(modelData)
        }
    }
}
