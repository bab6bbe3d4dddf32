import QtQuick
import Naveth.Widgets

// The app bar of a page: a back arrow, the title and, at the end, the page's own actions (its
// children). 56 high; a page that sits it in a margin of its own gives it the height left.
Item {
    id: header
    property string title: ""
    property string backName: ""
    default property alias actions: actionRow.data
    signal back()
    implicitHeight: 56
    // The focus goes to the page's first control: a screen reader hears where the user is as the page
    // opens, and as its title changes (the next step of a flow).
    Component.onCompleted: Announcer.say(title)
    onTitleChanged: Announcer.say(title)

    AppButton {
        id: backButton
        objectName: header.backName
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        kind: "text"
        iconName: header.LayoutMirroring.enabled ? "arrow_forward" : "arrow_back"
        text: ""
        Accessible.name: Strings.back
        onClicked: header.back()
    }
    AppText {
        objectName: header.objectName !== "" ? header.objectName + "Title" : ""
        anchors.left: backButton.right
        anchors.leftMargin: 8
        anchors.right: actionRow.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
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
