import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// Over the other destinations while the tunnel is between states or failed: a dot, the state and
// its one action. A tap elsewhere on the bar returns to the connect destination. Whoever places it
// decides where it may show (its own `visible`); the bar itself shows only in those states.
Item {
    id: slot
    signal tapped()
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    z: 10
    height: bar.visible ? Theme.statusBarHeight : 0

    ConnectionStatusBarModel {
        id: vm
        tunnel: App.tunnel
    }

    Rectangle {
        id: bar
        objectName: "connectionStatusBar"
        anchors.fill: parent
        visible: vm.kind !== ""
        readonly property bool failed: vm.kind === "error"
        // The palettes define no error container: the error colour and its text colour stand in.
        color: failed ? Theme.error : Theme.alpha(Theme.warning, 0.12)
        readonly property color textColor: failed ? Theme.textOnError : Theme.textOnSurface

        TapSurface {
            objectName: "connectionStatusSurface"
            anchors.fill: parent
            Accessible.name: TextBounds.cut(vm.text, TextBounds.line)
            onTapped: slot.tapped()
        }
        Rectangle {
            id: dot
            width: 8
            height: 8
            radius: 4
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            // On the error-coloured bar the error colour would vanish: the bar's text colour stands out.
            color: bar.failed ? bar.textColor : Theme.warning
        }
        AppText {
            objectName: "connectionStatusText"
            anchors.left: dot.right
            anchors.leftMargin: 10
            anchors.right: action.visible ? action.left : parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: vm.text
            color: bar.textColor
            font.weight: Font.Medium
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        AppButton {
            id: action
            objectName: "connectionStatusAction"
            kind: "text"
            visible: vm.actionLabel !== ""
            text: vm.actionLabel
            accentColor: bar.textColor
            contentColor: bar.textColor
            pressLayer: Theme.pressLayerUnder(bar.textColor)
            topPadding: 4
            bottomPadding: 4
            // Inside the bar: a button's own height would reach past both of its edges.
            height: bar.height - 8
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            onClicked: vm.runAction()
        }
    }
}
