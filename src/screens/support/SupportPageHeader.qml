import QtQuick
import Naveth.Widgets

// The app bar of the support pages: a back arrow, the title and an optional icon action at the end.
Item {
    id: root
    property string title: ""
    property string backName: ""
    property string actionIcon: ""
    property string actionTooltip: ""
    property string actionName: ""
    property bool actionEnabled: true
    signal back()
    signal action()
    implicitHeight: 56

    AppButton {
        id: backButton
        objectName: root.backName
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        kind: "text"
        iconName: root.LayoutMirroring.enabled ? "arrow_forward" : "arrow_back"
        text: ""
        onClicked: root.back()
    }
    AppText {
        anchors.left: backButton.right
        anchors.leftMargin: 8
        anchors.right: actionButton.visible ? actionButton.left : parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        role: "title"
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    HeaderIconButton {
        id: actionButton
        objectName: root.actionName
        visible: root.actionIcon !== ""
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        iconName: root.actionIcon
        tooltip: root.actionTooltip
        enabled: root.actionEnabled
        Accessible.name: root.actionTooltip
        onClicked: root.action()
    }
}
