import QtQuick
import QtQuick.Controls
import Naveth.Widgets

// The problem-type drop-down: an outlined field with its label, showing the chosen item.
ComboBox {
    id: field
    property string label: ""
    // Named by its label, with the chosen type read after it.
    Accessible.name: label
    Accessible.description: displayText
    implicitHeight: 56
    font.family: Theme.fontFamily
    font.pixelSize: 15
    leftPadding: 14
    rightPadding: 40
    topPadding: 20
    contentItem: Text {
        text: field.displayText
        textFormat: Text.PlainText
        font: field.font
        color: field.enabled ? Theme.textOnSurface : Theme.muted
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignLeft
        elide: Text.ElideRight
    }
    indicator: Icon {
        name: "arrow_drop_down"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.muted
    }
    delegate: ItemDelegate {
        objectName: "supportTypeItem" + index
        width: field.width
        text: modelData
        font: field.font
        highlighted: field.highlightedIndex === index
    }
    // Locking closes the open list with every other overlay.
    Connections {
        target: field.popup
        function onOpened() { Overlays.opened(field.popup) }
        function onClosed() { Overlays.closed(field.popup) }
    }
    background: Rectangle {
        radius: 12
        color: Theme.field
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? Theme.primary : field.enabled ? Theme.outline : Theme.outlineVariant
        FocusRing { shown: field.activeFocus; radius: parent.radius }
        Text {
            text: field.label
            textFormat: Text.PlainText
            x: 14
            y: 6
            width: parent.width - 28
            horizontalAlignment: Text.AlignLeft
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: field.activeFocus ? Theme.primaryText : Theme.muted
        }
    }
}
