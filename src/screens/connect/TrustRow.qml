import QtQuick
import Naveth.Widgets

// One row of the trust card: a muted label and a one-line value.
Item {
    id: row
    property string label
    property string value
    property color valueColor: Theme.textOnSurface
    width: parent ? parent.width : 300
    implicitHeight: 26
    AppText {
        id: labelText
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 110
        text: row.label
        muted: true
        role: "bodySmall"
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
    }
    AppText {
        objectName: row.objectName + "Value"
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: labelText.right
        anchors.right: parent.right
        horizontalAlignment: Text.AlignRight
        text: row.value
        color: row.valueColor
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        elide: Text.ElideRight
        font.weight: Font.Medium
    }
}
