import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The end of the tunnel's log file: read, copied or emptied.
Rectangle {
    id: page
    objectName: "logScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    Component.onCompleted: forceActiveFocus()

    LogScreenModel {
        id: logs
        objectName: "logScreenModel"
        onMessage: (text, durationMs) => Overlays.showMessage(text, durationMs)
    }

    PageHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.logs
        backName: "logBack"
        onBack: Overlays.pop()
        HeaderIconButton {
            objectName: "logCopy"
            visible: logs.logText !== ""
            iconName: "content_copy"
            tooltip: Strings.copy
            accessibleName: Strings.copy + " — " + Strings.logs
            onClicked: logs.copy()
        }
        HeaderIconButton {
            objectName: "logClear"
            visible: logs.logText !== ""
            iconName: "delete"
            accessibleName: Strings.deleteLabel
            onClicked: logs.clear()
        }
        HeaderIconButton {
            objectName: "logRefresh"
            iconName: "refresh"
            accessibleName: Strings.refresh
            onClicked: logs.load()
        }
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; topMargin: 8 }

        Spinner {
            objectName: "logLoading"
            anchors.centerIn: parent
            visible: logs.loading
            running: visible
            size: 36
            color: Theme.primary
        }

        // One item per line, made only while in sight: the cost follows the screen, not the log. A
        // selection is a range of whole lines (the model's), made with the mouse or with Shift and the
        // arrows; Ctrl+C copies those lines whole, not as they are shown cut.
        ListView {
            id: lineList
            objectName: "logList"
            anchors.fill: parent
            visible: !logs.loading && logs.logText !== ""
            clip: true
            topMargin: 12
            bottomMargin: 12
            model: logs.lines
            // No line is current: the view keeps its current item made, even far out of sight.
            currentIndex: -1
            onCountChanged: currentIndex = -1
            keyNavigationEnabled: false // the keys below scroll and select; none moves a current line
            activeFocusOnTab: true
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: Strings.logs
            ScrollBar.vertical: ScrollBar {
                id: lineScrollBar
                objectName: "logScrollBar"
                policy: lineList.contentHeight > lineList.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            delegate: Item {
                id: row
                required property string modelData
                required property int index
                readonly property bool selected: index >= logs.selectionFirst && index <= logs.selectionLast
                width: lineList.width
                height: line.height
                Rectangle {
                    anchors { fill: parent; leftMargin: 8; rightMargin: 8 }
                    visible: row.selected
                    color: Theme.alpha(Theme.primary, 0.25)
                }
                AppText {
                    id: line
                    objectName: "logLine" + row.index
                    x: 12
                    width: row.width - 24
                    text: row.modelData
                    font.family: Theme.monoFontFamily
                    font.pixelSize: 11
                    copyInTabOrder: false // a selected line copies whole: Tab passes the list's lines by
                    Accessible.selectable: true
                    Accessible.selected: row.selected
                }
            }

            readonly property real lineStep: 16
            readonly property real topY: originY - topMargin
            readonly property real bottomY: Math.max(topY, originY + contentHeight - height + bottomMargin)
            function scrollTo(y) { contentY = Math.max(topY, Math.min(bottomY, y)) }
            // The newest line at the bottom, above the view's bottom margin.
            function showNewest() {
                positionViewAtEnd()
                scrollTo(bottomY)
            }
            // The oldest line at the top, below the top margin, which positionViewAtBeginning leaves out.
            function showOldest() {
                positionViewAtBeginning()
                scrollTo(topY)
            }
            // The line at `y` of the view (either margin: the line beside it), or -1.
            function lineAt(y) {
                const at = contentY + Math.max(0, Math.min(height - 1, y))
                for (const dy of [0, topMargin, -bottomMargin]) {
                    const index = indexAt(width / 2, at + dy)
                    if (index >= 0) return index
                }
                return -1
            }
            // Moves the selection's end by `step` lines; with none, starts at the line in view the step
            // moves away from, and keeps the end in view.
            function extendBy(step) {
                if (count === 0) return
                const from = logs.selectionEnd >= 0 ? logs.selectionEnd + step
                                                    : lineAt(step < 0 ? height - bottomMargin - 1 : topMargin)
                logs.extendSelection(from)
                positionViewAtIndex(logs.selectionEnd, ListView.Contain)
            }
            Keys.onPressed: (event) => {
                const shift = event.modifiers & Qt.ShiftModifier
                if (event.matches(StandardKey.Copy)) {
                    logs.copySelection()
                } else if (event.matches(StandardKey.SelectAll)) {
                    logs.selectAll()
                } else if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                    const step = event.key === Qt.Key_Up ? -1 : 1
                    if (shift) extendBy(step)
                    else scrollTo(contentY + step * lineStep)
                } else if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) {
                    const page = Math.max(lineStep, height - 2 * lineStep)
                    scrollTo(contentY + (event.key === Qt.Key_PageUp ? -page : page))
                } else if (event.key === Qt.Key_Home) {
                    if (shift) logs.extendSelection(0)
                    showOldest()
                } else if (event.key === Qt.Key_End) {
                    if (shift) logs.extendSelection(count - 1)
                    showNewest()
                } else {
                    return
                }
                event.accepted = true
            }
            // The newest lines are in view when the text arrives: at once, so that the view does not
            // make the oldest ones first; once more after the layout has settled the heights.
            onModelChanged: {
                showNewest()
                Qt.callLater(() => lineList.showNewest())
            }
        }

        Item {
            anchors.fill: lineList
            visible: lineList.visible
            FocusRing { shown: lineList.activeFocus; inset: true }
        }

        // A press selects the line under it (Shift: up to it), a drag the lines it passes over; past
        // the view's edge the view scrolls on. The scroll bar keeps its own clicks; the wheel passes by.
        MouseArea {
            id: picker
            anchors { fill: lineList; rightMargin: lineScrollBar.width }
            visible: lineList.visible
            acceptedButtons: Qt.LeftButton
            preventStealing: true
            property real dragY: 0
            function pick(y) {
                const index = lineList.lineAt(y)
                if (index >= 0) logs.extendSelection(index)
            }
            onPressed: (mouse) => {
                lineList.forceActiveFocus(Qt.MouseFocusReason)
                const index = lineList.lineAt(mouse.y)
                if (index < 0) logs.clearSelection()
                else if (mouse.modifiers & Qt.ShiftModifier) logs.extendSelection(index)
                else logs.select(index, index)
            }
            onPositionChanged: (mouse) => {
                dragY = mouse.y
                pick(mouse.y)
            }
            Timer {
                interval: 30
                repeat: true
                running: picker.pressed && (picker.dragY < 0 || picker.dragY > picker.height)
                onTriggered: {
                    lineList.scrollTo(lineList.contentY + (picker.dragY < 0 ? -lineList.lineStep : lineList.lineStep))
                    picker.pick(picker.dragY)
                }
            }
        }

        AppText {
            objectName: "logNotFound"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: !logs.loading && logs.logText === ""
            horizontalAlignment: Text.AlignHCenter
            text: logs.notFoundText
            muted: true
        }
    }
}
