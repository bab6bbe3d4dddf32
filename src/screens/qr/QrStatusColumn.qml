import QtQuick
import Naveth.Widgets

// A final state of the QR sign-in page: a large icon, the title, the body and one full-width button.
Column {
    id: root
    property string iconName
    property color iconColor: Theme.muted
    property string title
    property string body
    property string buttonText
    property string buttonName
    signal activated()
    spacing: 14

    Icon { name: root.iconName; size: 64; color: root.iconColor; anchors.horizontalCenter: parent.horizontalCenter }
    AppText {
        objectName: "qrLoginStatusTitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        role: "title"
        text: root.title
    }
    AppText {
        objectName: "qrLoginStatusBody"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        muted: true
        text: root.body
    }
    Item { width: 1; height: 4 }
    AppButton {
        objectName: root.buttonName
        width: parent.width
        text: root.buttonText
        onClicked: root.activated()
    }
}
