import QtQuick
import QtQuick.Controls
import Naveth.Widgets

// A compact icon button of the connect screen's header, with a tooltip.
AbstractButton {
    id: button
    property string iconName
    property string tooltip
    implicitWidth: 40
    implicitHeight: 40
    hoverEnabled: true
    opacity: enabled ? 1 : 0.5
    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.text: tooltip
    contentItem: Icon { name: button.iconName; size: 22; color: Theme.textOnSurface }
    background: Rectangle {
        radius: 20
        color: button.hovered ? Theme.alpha(Theme.textOnSurface, 0.06) : "transparent"
    }
}
