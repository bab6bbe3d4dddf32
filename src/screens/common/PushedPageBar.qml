import QtQuick
import Naveth.Widgets

// The app bar of a pushed page: a back arrow, the title and, at the end, the page's actions.
Item {
    id: bar
    property string title: ""
    property string backName: ""
    default property alias actions: actionRow.data
    signal back()
    height: 56
    anchors { left: parent.left; right: parent.right; top: parent.top }

    AppButton {
        id: backButton
        objectName: bar.backName
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        kind: "text"
        iconName: bar.LayoutMirroring.enabled ? "arrow_forward" : "arrow_back"
        text: ""
        onClicked: bar.back()
    }
    AppText {
        anchors.left: backButton.right
        anchors.leftMargin: 4
        anchors.right: actionRow.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        role: "title"
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
    }
    Row {
        id: actionRow
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
}
