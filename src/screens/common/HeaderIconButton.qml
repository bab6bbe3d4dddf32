import QtQuick
import QtQuick.Controls
import Naveth.Widgets

// A compact icon button of a header, with a tooltip that is also its name for assistive technology.
// A button without a tooltip is named by `accessibleName` alone.
AbstractButton {
    id: button
    property string iconName
    property string tooltip
    property string accessibleName: tooltip
    implicitWidth: 40
    implicitHeight: 40
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.5
    Accessible.name: accessibleName
    ToolTip.visible: (hovered || visualFocus) && tooltip !== ""
    ToolTip.text: tooltip
    contentItem: Icon { name: button.iconName; size: 22; color: Theme.textOnSurface }
    background: Rectangle {
        radius: 20
        color: button.hovered ? Theme.alpha(Theme.textOnSurface, 0.06) : "transparent"
        // Inside its own bounds: a header clips what lies outside.
        FocusRing { shown: button.activeFocus; radius: parent.radius; inset: true }
    }
}
