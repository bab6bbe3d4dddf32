import QtQuick
import Naveth.Widgets

// A settings row's title followed by its help button, only as wide as its content; the title wraps
// beside the button when the row is narrow.
Item {
    id: root
    property string title
    property string body
    property string whenToEnable
    // The widest the row may be; the row's own width follows its content.
    property real maximumWidth: parent ? parent.width : 10000

    readonly property real _titleWidth: Math.min(label.implicitWidth, Math.max(0, maximumWidth - help.width - row.spacing))
    implicitWidth: _titleWidth + row.spacing + help.width
    implicitHeight: Math.max(label.height, help.height)
    width: implicitWidth
    height: implicitHeight

    Row {
        id: row
        spacing: 4
        AppText {
            id: label
            text: root.title
            role: "label"
            font.weight: Font.Medium
            width: root._titleWidth
            anchors.verticalCenter: parent.verticalCenter
        }
        HelpButton {
            id: help
            objectName: root.objectName !== "" ? root.objectName + "Help" : ""
            title: root.title
            body: root.body
            whenToEnable: root.whenToEnable
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
