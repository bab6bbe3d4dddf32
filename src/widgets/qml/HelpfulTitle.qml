import QtQuick
import QtQuick.Layouts
import Naveth.Widgets

// A settings row's title followed by its help button; the title wraps when the row is narrow.
RowLayout {
    id: root
    property string title
    property string body
    property string whenToEnable
    spacing: 4

    AppText {
        text: root.title
        role: "label"
        font.weight: Font.Medium
        Layout.fillWidth: false
        Layout.maximumWidth: root.width > 0 ? root.width - help.width - root.spacing : implicitWidth
    }
    HelpButton {
        id: help
        objectName: root.objectName !== "" ? root.objectName + "Help" : ""
        title: root.title
        body: root.body
        whenToEnable: root.whenToEnable
        Layout.alignment: Qt.AlignVCenter
    }
}
