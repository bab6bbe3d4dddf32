import QtQuick
import QtQuick.Templates as T
import Naveth.Widgets

// A flat card: radius 14, an outline-variant border, no elevation.
T.Pane {
    id: control
    padding: 16
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    background: RoundRect {
        radius: 14
        color: Theme.card
        borderWidth: 1
        borderColor: Theme.outlineVariant
    }
}
