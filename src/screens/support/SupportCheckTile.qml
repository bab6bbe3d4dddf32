import QtQuick
import QtQuick.Controls
import Naveth.Widgets

// A check box at the start of a tile with a title and an explanation; a tap anywhere on it asks for
// the other value through `toggled`.
Item {
    id: tile
    property string title: ""
    property string description: ""
    property bool checked: false
    signal toggled(bool on)
    implicitHeight: Math.max(box.implicitHeight, texts.implicitHeight + 16)
    opacity: enabled ? 1 : 0.6
    activeFocusOnTab: enabled
    Keys.onSpacePressed: tile.toggled(!tile.checked)
    Keys.onReturnPressed: tile.toggled(!tile.checked)
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.description: description
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: tile.toggled(!tile.checked)
    Accessible.onPressAction: tile.toggled(!tile.checked)

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: area.containsMouse ? Theme.alpha(Theme.textOnSurface, 0.04) : "transparent"
        FocusRing { shown: tile.activeFocus; radius: parent.radius; inset: true }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: tile.enabled
        onClicked: tile.toggled(!tile.checked)
    }
    CheckBox {
        id: box
        anchors.left: parent.left
        anchors.top: parent.top
        checkable: false
        checked: tile.checked
        enabled: tile.enabled
        focusPolicy: Qt.NoFocus
        onClicked: tile.toggled(!tile.checked)
    }
    Column {
        id: texts
        anchors.left: box.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 8
        spacing: 2
        AppText { width: parent.width; text: tile.title; role: "label" }
        AppText { width: parent.width; text: tile.description; muted: true; role: "bodySmall" }
    }
}
