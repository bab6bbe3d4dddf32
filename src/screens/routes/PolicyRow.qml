import QtQuick
import Naveth.Widgets

// A rule as a card: icon, title and subtitle, the verdict chip and a trailing control.
Rectangle {
    id: row
    property string iconName
    property string title
    property string subtitle
    property string verdictText
    property string verdictIcon
    property string verdictTone
    default property alias trailing: trailingRow.data
    width: parent ? parent.width : 300
    implicitHeight: Math.max(56, texts.implicitHeight + 20)
    radius: 12
    color: Theme.card
    border.width: 1
    border.color: Theme.outline
    Icon {
        id: icon
        name: row.iconName
        size: 22
        color: Theme.muted
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
    }
    Column {
        id: texts
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: chip.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        AppText {
            width: parent.width
            text: row.title
            role: "label"
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        AppText {
            width: parent.width
            visible: text !== ""
            text: row.subtitle
            muted: true
            role: "bodySmall"
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
    VerdictChip {
        id: chip
        anchors.right: trailingRow.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.verdictText
        iconName: row.verdictIcon
        tone: row.verdictTone
    }
    Row {
        id: trailingRow
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
    }
}
