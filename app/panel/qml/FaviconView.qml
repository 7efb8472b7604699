import QtQuick
import Quillet.Panel

// A site's icon, loaded through the view model; a globe until (or unless) it arrives.
Item {
    id: favicon
    required property PanelViewModel viewModel
    property string host
    property int size: 12
    property color tint: Theme.secondaryText
    property bool loaded: false

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    function load() {
        loaded = false
        image.source = ""
        if (host.length === 0)
            return
        image.source = "image://quillet/site/" + host
        if (image.status !== Image.Ready || image.implicitWidth <= 1)
            viewModel.requestFavicon(host)
    }
    onHostChanged: load()
    Component.onCompleted: load()

    Connections {
        target: favicon.viewModel
        function onFaviconLoaded(loadedHost) {
            if (loadedHost === favicon.host) {
                image.source = ""
                image.source = "image://quillet/site/" + loadedHost
            }
        }
    }

    Image {
        id: image
        anchors.fill: parent
        sourceSize: Qt.size(favicon.size * 2, favicon.size * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
        cache: false
        visible: status === Image.Ready && implicitWidth > 1
    }
    Symbol {
        anchors.fill: parent
        size: favicon.size
        name: "web-browser"
        tint: favicon.tint
        visible: !image.visible
    }
}
