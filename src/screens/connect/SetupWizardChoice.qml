import QtQuick
import Naveth.Widgets

// One answer card of the setup assistant: a radio mark, the label and an optional hint. A tap
// records the card's value; the assistant does not move on by itself.
TapSurface {
    id: card
    property string label
    property string hint: ""
    property var value
    property var groupValue
    signal chosen(var value)
    readonly property bool selected: groupValue !== undefined && groupValue !== null && groupValue === value

    width: parent ? parent.width : implicitWidth
    implicitHeight: content.implicitHeight + 28
    radius: 12
    Accessible.role: Accessible.RadioButton
    Accessible.name: label
    Accessible.description: hint
    Accessible.checkable: true
    Accessible.checked: selected
    onTapped: chosen(value)

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.card
        border.width: card.selected ? 1.6 : 1
        border.color: card.selected ? Theme.primary : Theme.outlineVariant
    }

    Icon {
        id: mark
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        name: card.selected ? "radio_button_checked" : "radio_button_unchecked"
        size: 20
        color: card.selected ? Theme.primary : Theme.muted
    }
    Column {
        id: content
        anchors { left: mark.right; leftMargin: 12; right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
        spacing: 2
        AppText { width: parent.width; text: card.label; font.pixelSize: 16 }
        AppText { width: parent.width; visible: card.hint !== ""; text: card.hint; role: "bodySmall"; muted: true }
    }
}
