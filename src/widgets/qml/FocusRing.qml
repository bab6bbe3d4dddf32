import QtQuick
import Naveth.Widgets

// The keyboard focus indicator every control draws: a 2-px ring in the page's text colour with a 2-px
// band of the surface colour inside it, so that it stands out from the page and from the control's own
// fill, green or not, in both themes. By default it lies just outside the control; `inset` draws it
// just inside the control's edge instead (clear of a border there), for full-width rows and headers
// that clip what lies outside.
// Fill the control with it and bind `shown` to the control's activeFocus: it draws only while the keyboard
// was the last input, so a focus the mouse gave or one given back after a click shows none.
Item {
    id: ring
    property bool shown: false
    property real radius: 0
    property bool inset: false

    readonly property real _out: inset ? -2 : 4
    anchors.fill: parent
    anchors.margins: -_out
    visible: shown && KeyboardFocus.visible
    z: 100

    Rectangle {
        anchors.fill: parent
        radius: ring.radius > 0 ? Math.max(0, ring.radius + ring._out) : 0
        color: "transparent"
        border.width: 2
        border.color: Theme.textOnSurface
        antialiasing: true
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: ring.radius > 0 ? Math.max(0, ring.radius + ring._out - 2) : 0
        color: "transparent"
        border.width: 2
        border.color: Theme.surface
        antialiasing: true
    }
}
