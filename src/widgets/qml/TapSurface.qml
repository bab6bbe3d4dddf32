import QtQuick
import Naveth.Widgets

// The one focusable tap target for controls drawn by hand: a click, Space (on release, as buttons do),
// Enter or Return, and an assistive technology's press action all emit `tapped`. It takes Tab focus and
// draws a ring while it has it; a click does not take the focus, so the ring shows only for the keyboard.
// Set Accessible.name (and Accessible.role, when it is not a button) where it is used.
Item {
    id: surface
    // The ring's corner radius, to follow the shape drawn underneath.
    property real radius: 0
    readonly property bool pressed: mouse.pressed || _spaceDown
    readonly property bool hovered: mouse.containsMouse
    signal tapped()

    property bool _spaceDown: false

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.focusable: true
    Accessible.onPressAction: surface.tapped()

    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return
        event.accepted = true
        if (event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Space)
            surface._spaceDown = true
        else
            surface.tapped()
    }
    Keys.onReleased: event => {
        if (event.key !== Qt.Key_Space)
            return
        event.accepted = true
        if (event.isAutoRepeat || !surface._spaceDown)
            return
        surface._spaceDown = false
        surface.tapped()
    }
    onActiveFocusChanged: if (!activeFocus) _spaceDown = false

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: surface.tapped()
    }
    FocusRing { shown: surface.activeFocus; radius: surface.radius; inset: true }
}
