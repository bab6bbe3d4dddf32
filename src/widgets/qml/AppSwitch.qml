import QtQuick
import QtQuick.Templates as T
import Naveth.Widgets

// A switch: on has a primary thumb on a primary track at 30 %; off an on-surface-variant thumb on an
// outline-variant track.
T.Switch {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding,
                            implicitIndicatorWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 4
    hoverEnabled: true
    opacity: enabled ? 1 : 0.45

    indicator: Rectangle {
        implicitWidth: 48
        implicitHeight: 28
        x: control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.alpha(Theme.primary, 0.3) : Theme.outlineVariant
        Behavior on color { ColorAnimation { duration: 120 } }
        Rectangle {
            width: 20
            height: 20
            radius: 10
            y: 4
            x: control.checked !== control.mirrored ? parent.width - width - 4 : 4
            color: control.checked ? Theme.primary : Theme.textOnSurfaceVariant
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        }
        FocusRing { shown: control.activeFocus; radius: parent.radius }
    }
    contentItem: Item {}
}
