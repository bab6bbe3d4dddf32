import QtQuick
import QtQuick.Controls
import Naveth.Widgets

// A list that asks for a new load when pulled down past its top.
ListView {
    id: list
    signal pulled()
    readonly property real _pull: -(contentY - originY) - topMargin
    clip: true
    boundsBehavior: Flickable.DragOverBounds
    ScrollBar.vertical: ScrollBar {}
    onDragEnded: if (_pull > 64) list.pulled()

    Spinner {
        parent: list
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.min(list._pull, 64) / 2 - height / 2 + 8
        size: 24
        color: Theme.primary
        visible: list._pull > 8
        running: visible
        opacity: Math.min(1, list._pull / 64)
    }
}
