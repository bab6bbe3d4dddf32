import QtQuick
import QtQuick.Templates as T
import Naveth.Widgets

// A chip: checkable when `checkable` is set; chosen chips are tinted with the primary colour.
T.Button {
    id: control
    property string iconName: ""
    checkable: false
    hoverEnabled: true
    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(32, implicitContentHeight + topPadding + bottomPadding)
    font.family: Theme.fontFamily
    font.pixelSize: 13
    font.weight: Font.Medium
    font.capitalization: Font.MixedCase

    contentItem: Row {
        spacing: 6
        Icon {
            visible: control.iconName !== ""
            name: control.iconName
            size: 16
            color: control.checked ? Theme.primary : Theme.textOnSurfaceVariant
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: control.objectName !== "" ? control.objectName + "Label" : ""
            text: TextBounds.cut(control.text, TextBounds.line) // a label lays out a bounded text
            textFormat: Text.PlainText
            font: control.font
            color: control.checked ? Theme.primaryText : Theme.textOnSurface
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: 8
        color: control.checked ? Theme.alpha(Theme.primary, 0.12)
             : control.hovered ? Theme.alpha(Theme.textOnSurface, 0.06) : "transparent"
        border.width: 1
        border.color: control.checked ? Theme.alpha(Theme.primary, 0.4) : Theme.outlineVariant
        FocusRing { shown: control.activeFocus; radius: parent.radius }
    }
}
