import QtQuick
import QtQuick.Templates as T
import Naveth.Widgets

// The forms' main button: full width, 54 high, a fixed green fill with the ink that reads on it; while `busy` it
// shows a white progress ring and does nothing.
T.Button {
    id: control
    property bool busy: false
    readonly property color fill: "#00C853"

    enabled: !busy
    implicitWidth: 200
    implicitHeight: 54
    font.family: Theme.fontFamily
    font.pixelSize: 15
    font.weight: Font.DemiBold
    hoverEnabled: true

    contentItem: Item {
        Text {
            anchors.centerIn: parent
            visible: !control.busy
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: Theme.textOn(control.fill)
        }
        Spinner {
            anchors.centerIn: parent
            visible: control.busy
            running: visible
            size: 20
            color: Theme.textOn(control.fill)
        }
    }
    background: Rectangle {
        radius: 14
        color: control.fill
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.pressLayerUnder(Theme.textOn(control.fill))
            opacity: control.down ? 0.16 : control.hovered ? 0.08 : 0
        }
        FocusRing { shown: control.activeFocus; radius: parent.radius }
    }
}
