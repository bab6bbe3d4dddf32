import QtQuick
import QtQuick.Templates as T
import Naveth.Widgets

// A modal sheet that rises from the bottom edge with a drag handle. Tapping outside, Escape or
// dragging the handle down closes it. It registers with `Overlays`, so locking closes it. Its `title`
// names it for assistive technology.
T.Dialog {
    id: sheet
    default property alias content: body.data
    property bool fullHeight: false

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 640) : 360
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height + dragOffset : 0
    property real dragOffset: 0
    height: Math.min(implicitHeight, parent ? parent.height * (fullHeight ? 1 : 0.9) : 600)
    topPadding: 28
    leftPadding: 24
    rightPadding: 24
    bottomPadding: 20
    implicitHeight: body.implicitHeight + topPadding + bottomPadding

    onOpened: { Overlays.opened(sheet); focusChosen() }
    // The keyboard starts on the chosen row of a picker, as in a list box.
    function focusChosen() {
        for (let i = 0; i < body.children.length; ++i) {
            const row = body.children[i]
            if (row.checked === true && row.visible && row.activeFocusOnTab) {
                row.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
    }
    onClosed: { Overlays.closed(sheet); dragOffset = 0 }

    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 } }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.4) }

    background: Rectangle {
        color: Theme.surface
        radius: 28
        // Square bottom corners: a plain strip over the lower half.
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: parent.radius
            color: parent.color
        }
        Rectangle {
            objectName: "sheetHandle"
            width: 32
            height: 4
            radius: 2
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
            color: Theme.alpha(Theme.textOnSurfaceVariant, 0.4)
        }
        MouseArea {
            objectName: "sheetDragArea"
            width: parent.width
            height: 28
            property real startY: 0
            onPressed: mouse => startY = mouse.y
            onPositionChanged: mouse => sheet.dragOffset = Math.max(0, sheet.dragOffset + mouse.y - startY)
            onReleased: {
                if (sheet.dragOffset > sheet.height / 4) sheet.close()
                else sheet.dragOffset = 0
            }
        }
    }

    contentItem: Flickable {
        clip: true
        contentHeight: body.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: body
            width: parent.width
            spacing: 0
        }
    }
}
