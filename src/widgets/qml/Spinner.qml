import QtQuick

// A small indeterminate progress ring. Most spinners never show (a button's, the power button's):
// the ring and its rotation are made the first time this one is visible, then kept.
Item {
    id: root
    property real size: 24
    property color color: "white"
    property bool running: true
    implicitWidth: size
    implicitHeight: size

    Loader {
        anchors.fill: parent
        active: root.visible || item !== null
        sourceComponent: Canvas {
            id: canvas
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.lineWidth = Math.max(2, root.size / 9)
                ctx.lineCap = "round"
                ctx.strokeStyle = root.color
                const r = (root.size - ctx.lineWidth) / 2
                ctx.beginPath()
                ctx.arc(root.size / 2, root.size / 2, r, 0, Math.PI * 1.5)
                ctx.stroke()
            }
            Connections {
                target: root
                function onColorChanged() { canvas.requestPaint() }
                function onSizeChanged() { canvas.requestPaint() }
            }
            RotationAnimator {
                target: root
                from: 0; to: 360; duration: 900
                loops: Animation.Infinite
                running: root.running && root.visible
            }
        }
    }
}
