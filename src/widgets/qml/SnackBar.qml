import QtQuick
import Naveth.Widgets

// Transient messages at the bottom of the window, one at a time, in the order asked for. `show` takes
// an optional duration in milliseconds (default 4 s). Each is told to a screen reader as it is shown.
Item {
    id: root
    property int defaultDuration: 4000
    property var _queue: []
    readonly property string currentText: bubble.visible ? label.text : ""

    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    height: bubble.height + 32
    z: 1000

    function show(text, duration) {
        _queue.push({ text: String(text), duration: duration > 0 ? duration : defaultDuration })
        if (!bubble.visible) _next()
    }
    function dismiss() { timer.stop(); _next() }
    function _next() {
        if (_queue.length === 0) { bubble.visible = false; return }
        const item = _queue.shift()
        label.text = TextBounds.cut(item.text, TextBounds.line) // messages may carry outside texts
        timer.interval = item.duration
        bubble.visible = true
        timer.restart()
        Announcer.say(label.text)
    }

    Timer { id: timer; onTriggered: root._next() }

    Rectangle {
        id: bubble
        objectName: "snackBar"
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(parent.width - 32, Math.max(240, label.implicitWidth + 32))
        height: label.height + 28
        radius: 12
        color: Theme.snackBackground
        Text {
            id: label
            objectName: "snackBarText"
            anchors.centerIn: parent
            width: parent.width - 32
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            color: Theme.snackText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
        MouseArea { objectName: "snackBarDismiss"; anchors.fill: parent; onClicked: root.dismiss() }
    }
}
