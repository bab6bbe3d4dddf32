import QtQuick
import Naveth.Widgets

// A thin line on both sides of a short label.
Item {
    id: root
    property string label: ""
    implicitHeight: text.implicitHeight
    Rectangle { anchors.left: parent.left; anchors.right: text.left; anchors.rightMargin: 10; anchors.verticalCenter: parent.verticalCenter; height: 1; color: Theme.outlineVariant }
    AppText { id: text; anchors.centerIn: parent; text: root.label; muted: true; role: "bodySmall"; wrapMode: Text.NoWrap }
    Rectangle { anchors.left: text.right; anchors.leftMargin: 10; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; height: 1; color: Theme.outlineVariant }
}
