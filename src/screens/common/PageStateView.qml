import QtQuick
import Naveth.Widgets

// What a fetched list shows instead of its content: a large icon and a centred text, optionally a
// button under it; 120 from the top so that the column can be pulled down to fetch again.
Column {
    id: view
    property string iconName: ""
    property color iconColor: Theme.muted
    property string text: ""
    property string buttonText: ""
    property string buttonName: ""
    signal buttonClicked()
    topPadding: 120
    spacing: 12

    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: view.iconName
        size: 56
        color: view.iconColor
    }
    AppText {
        objectName: "stateText"
        anchors { left: parent.left; right: parent.right; leftMargin: 32; rightMargin: 32 }
        horizontalAlignment: Text.AlignHCenter
        text: view.text
    }
    AppButton {
        objectName: view.buttonName
        visible: view.buttonText !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        kind: "outlined"
        text: view.buttonText
        onClicked: view.buttonClicked()
    }
}
