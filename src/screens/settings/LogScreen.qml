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

        // One item per line, made only while in sight: the cost follows the screen, not the log.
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
            // A click into a line puts the focus there; the view stays where the user read.
            property bool followsFocus: false
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                objectName: "logScrollBar"
                policy: lineList.contentHeight > lineList.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            delegate: SelectableText {
                required property string modelData
                required property int index
                objectName: "logLine" + index
                x: 12
                width: lineList.width - 24
                text: modelData
                wrapMode: TextEdit.Wrap
                font.pixelSize: 11
            }
            // The newest lines are in view when the text arrives: at once, so that the view does not
            // make the oldest ones first; once more after the layout has settled the heights.
            onModelChanged: {
                positionViewAtEnd()
                Qt.callLater(() => lineList.positionViewAtEnd())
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
