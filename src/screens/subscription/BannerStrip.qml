import QtQuick
import Naveth.Widgets

// The strip of the account banners: icon, title and optional body at the left, buttons at the right;
// a tap anywhere else runs `tapped`.
RoundRect {
    id: strip
    property color foreground: Theme.textOnSurface
    property string iconName: ""
    property string title: ""
    property string body: ""
    default property alias buttons: buttonRow.data
    signal tapped()

    width: parent ? parent.width : 300
    implicitHeight: Math.max(texts.implicitHeight, buttonRow.implicitHeight, 22) + 20
    height: implicitHeight
    radius: 14

    TapSurface {
        objectName: strip.objectName !== "" ? strip.objectName + "Surface" : ""
        anchors.fill: parent
        radius: strip.radius
        Accessible.name: strip.title
        Accessible.description: strip.body
        onTapped: strip.tapped()
    }
    Icon {
        id: icon
        name: strip.iconName
        size: 22
        color: strip.foreground
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
    }
    Column {
        id: texts
        anchors.left: icon.right
        anchors.leftMargin: 10
        anchors.right: buttonRow.left
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        AppText {
            objectName: strip.objectName + "Title"
            width: parent.width
            text: strip.title
            role: "label"
            color: strip.foreground
        }
        AppText {
            objectName: strip.objectName + "Body"
            width: parent.width
            visible: strip.body !== ""
            text: strip.body
            role: "bodySmall"
            color: Theme.asTextOn(Theme.alpha(strip.foreground, 0.9), strip.color)
        }
    }
    Row {
        id: buttonRow
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
    }
}
