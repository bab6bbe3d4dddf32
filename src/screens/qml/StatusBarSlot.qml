import QtQuick
import Naveth.App
import Naveth.Widgets

// Where the connection status bar lies over the content away from the connect destination. Until
// the status bar is part of the client it shows the tunnel's state; a tap returns to the connect
// destination.
Rectangle {
    id: slot
    objectName: "statusBarSlot"
    signal tapped()
    anchors.left: parent.left
    anchors.right: parent.right
    z: 10
    height: 36
    readonly property int state: App.tunnel ? App.tunnel.state : 0
    readonly property color tint: state === 2 ? Theme.good : state === 4 ? Theme.bad
                                : state === 0 ? Theme.muted : Theme.warning
    color: Theme.alpha(tint, 0.12)
    border.width: 1
    border.color: Theme.alpha(tint, 0.4)
    AppText {
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: 16
        width: parent.width - 32
        elide: Text.ElideRight
        maximumLineCount: 1
        role: "label"
        color: slot.tint
        text: [Strings.notConnected, Strings.connecting, Strings.connected, Strings.disconnecting, Strings.error][slot.state] || ""
    }
    MouseArea { anchors.fill: parent; onClicked: slot.tapped() }
}
