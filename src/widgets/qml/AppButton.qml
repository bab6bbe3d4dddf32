import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Material
import Naveth.Widgets

// A button in the product's look: radius 12, mixed case. `kind` is "filled", "outlined", "text" or
// "tonal"; `accentColor` fills a filled button and colours the label of the others, `contentColor`
// is the label's colour. While `busy` is set it is disabled and shows a small spinner in place of its
// label, or, with `busyKeepsLabel`, in place of its icon only. With an `unavailableReason` it looks
// disabled and does nothing, yet stays a Tab stop that says the reason: a disabled item takes no focus,
// so neither the keyboard nor a screen reader would ever learn why it does not act.
T.Button {
    id: control

    property string kind: "filled"
    property bool busy: false
    property string iconName: ""
    property color accentColor: Theme.primary
    property color contentColor: kind === "filled" ? Theme.textOn(accentColor)
                               : kind === "tonal" ? Theme.textOnPrimaryContainer : Theme.asText(accentColor)
    property bool busyKeepsLabel: false
    // The widest the label may be, for a label from outside in a place of a given width.
    property real labelMaxWidth: Number.POSITIVE_INFINITY
    property string unavailableReason: ""
    readonly property bool available: enabled && unavailableReason === ""

    enabled: !busy
    Accessible.description: unavailableReason
    // Its keys and presses go nowhere while it cannot act.
    readonly property bool _refusing: enabled && unavailableReason !== ""
    Keys.onPressed: event => event.accepted = _refusing && control._actsOn(event.key)
    Keys.onReleased: event => event.accepted = _refusing && control._actsOn(event.key)
    function _actsOn(key) {
        return key === Qt.Key_Space || key === Qt.Key_Return || key === Qt.Key_Enter || key === Qt.Key_Select
    }
    MouseArea {
        anchors.fill: parent
        z: 1
        enabled: control._refusing
        acceptedButtons: Qt.AllButtons
    }
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: kind === "text" ? 12 : 20
    rightPadding: leftPadding
    topPadding: 10
    bottomPadding: 10
    font.family: Theme.fontFamily
    font.pixelSize: 14
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase
    hoverEnabled: true

    readonly property color foreground: {
        if (!control.available && !control.busy) return Theme.alpha(Theme.textOnSurface, 0.38)
        return control.contentColor
    }

    // Laid over the fill when hovered or pressed: the label's own colour, except where the label is the
    // ink of a fill (a filled button, a text button on a bar), where it goes away from the ink.
    property color pressLayer: kind === "filled" ? Theme.pressLayerUnder(foreground) : foreground

    readonly property bool _spinnerInRow: busy && busyKeepsLabel
    contentItem: Item {
        implicitWidth: busy && !busyKeepsLabel ? 20 : row.implicitWidth
        implicitHeight: Math.max(20, row.implicitHeight)
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            visible: !control.busy || control.busyKeepsLabel
            Icon {
                visible: control.iconName !== "" && !control._spinnerInRow
                name: control.iconName
                size: 18
                color: control.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
            Spinner {
                objectName: control.objectName !== "" ? control.objectName + "Spinner" : ""
                visible: control._spinnerInRow
                running: visible
                size: 18
                color: control.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: control.objectName !== "" ? control.objectName + "Label" : ""
                // Past labelMaxWidth a label ends in "…" rather than running out of its place.
                width: Math.min(implicitWidth, control.labelMaxWidth)
                elide: Text.ElideRight
                text: TextBounds.cut(control.text, TextBounds.line) // a label lays out a bounded text
                font: control.font
                color: control.foreground
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Spinner {
            anchors.centerIn: parent
            visible: control.busy && !control.busyKeepsLabel
            running: visible
            size: 18
            color: control.foreground
        }
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 44
        radius: 12
        color: {
            if (kind === "filled")
                return control.available || control.busy ? control.accentColor : Theme.alpha(Theme.textOnSurface, 0.12)
            if (kind === "tonal") return Theme.primaryContainer
            return "transparent"
        }
        border.width: kind === "outlined" ? 1 : 0
        border.color: control.available ? Theme.outline : Theme.alpha(Theme.outline, 0.5)
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.pressLayer
            opacity: !control.available ? 0 : control.down ? 0.16 : control.hovered ? 0.08 : 0
        }
        // Inside the frame: a header or sheet clips what lies outside. Its inner band keeps it clear
        // of a filled button's colour.
        FocusRing { shown: control.activeFocus; radius: parent.radius; inset: true }
    }
}
