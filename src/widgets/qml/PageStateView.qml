import QtQuick
import Naveth.Widgets

// What a page shows in place of its content: a large icon, a centred text and optionally a button
// under it. Without a title it stands in for a fetched list (an outlined button, 120 from the top
// so that the list can be pulled down to fetch again); with a title it is a final state of the page
// (a larger icon, the text muted, one full-width button).
Column {
    id: view
    property string iconName: ""
    property color iconColor: Theme.muted
    property string title: ""
    property string text: ""
    property bool muted: titled
    property string buttonText: ""
    property string buttonName: ""
    signal buttonClicked()
    readonly property bool titled: title !== ""
    topPadding: titled ? 0 : 120
    spacing: titled ? 14 : 12

    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: view.iconName
        size: view.titled ? 64 : 56
        color: view.iconColor
    }
    AppText {
        objectName: "stateTitle"
        visible: view.titled
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        role: "title"
        text: view.title
    }
    AppText {
        objectName: "stateText"
        anchors { left: parent.left; right: parent.right; leftMargin: view.titled ? 0 : 32; rightMargin: view.titled ? 0 : 32 }
        horizontalAlignment: Text.AlignHCenter
        muted: view.muted
        text: view.text
    }
    Item { visible: view.titled && view.buttonText !== ""; width: 1; height: 4 }
    AppButton {
        objectName: view.buttonName
        visible: view.buttonText !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        width: view.titled ? parent.width : implicitWidth
        kind: view.titled ? "filled" : "outlined"
        text: view.buttonText
        onClicked: view.buttonClicked()
    }
}
