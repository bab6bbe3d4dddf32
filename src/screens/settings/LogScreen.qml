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
            tooltip: Strings.shareConfig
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

        ScrollView {
            id: scroller
            objectName: "logScroll"
            anchors.fill: parent
            visible: !logs.loading && logs.logText !== ""
            clip: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: logView.height > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

            TextEdit {
                id: logView
                objectName: "logText"
                width: scroller.availableWidth
                padding: 12
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                text: logs.viewText
                color: Theme.textOnSurface
                selectionColor: Theme.alpha(Theme.primary, 0.4)
                font.family: Theme.monoFontFamily
                font.pixelSize: 11
                // The newest lines are in view when the text arrives.
                onTextChanged: Qt.callLater(() => {
                    const flick = scroller.contentItem
                    flick.contentY = Math.max(0, flick.contentHeight - flick.height)
                })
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
