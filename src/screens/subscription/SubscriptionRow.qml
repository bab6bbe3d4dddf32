import QtQuick
import Naveth.Widgets

// One line of the subscription card: icon and label in small muted type, the value at the right;
// a highlighted value is orange and semi-bold.
Item {
    id: row
    property string iconName: ""
    property string label: ""
    property string value: ""
    property bool highlight: false
    width: parent ? parent.width : 300
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight, 18) + 6

    Icon {
        id: icon
        name: row.iconName
        size: 16
        color: Theme.muted
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
    }
    AppText {
        id: labelText
        anchors.left: icon.right
        anchors.leftMargin: 8
        anchors.right: valueText.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        role: "bodySmall"
        muted: true
    }
    AppText {
        id: valueText
        objectName: row.objectName + "Value"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: row.value
        wrapMode: Text.NoWrap
        color: row.highlight ? Theme.asText(Theme.orange) : Theme.textOnSurface
        font.weight: row.highlight ? Font.DemiBold : Font.Normal
    }
}
