import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// Throughput through the running tunnel: one server or all of them in turn, the run's leaderboard
// and the stored history.
Rectangle {
    id: page
    objectName: "speedTestScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    Component.onCompleted: forceActiveFocus()

    property int tab: 0

    SpeedTestScreenModel {
        id: speed
        objectName: "speedTestModel"
        tunnel: App.tunnel
        onMessage: text => Overlays.showMessage(text, 0)
    }
    // A finished run's result is heard where the focus is.
    readonly property bool heardRunning: speed.running
    onHeardRunningChanged: if (!heardRunning) { Announcer.say(speed.phaseLabel); Announcer.say(speed.figureText) }

    component SectionHeader: AppText {
        role: "titleSmall"
        muted: true
    }

    component PhaseChip: Rectangle {
        id: chip
        property string label
        property int chipState: 0 // SpeedTestScreenModel.ChipState: idle, active, done
        implicitWidth: chipRow.implicitWidth + 24
        implicitHeight: 32
        radius: 16
        color: chipState === 2 ? Theme.primaryContainer
             : chipState === 1 ? Theme.alpha(Theme.primary, 0.16) : Theme.alpha(Theme.textOnSurface, 0.08)
        readonly property color foreground: chipState === 2 ? Theme.textOnPrimaryContainer
                                          : chipState === 1 ? Theme.primary : Theme.textOnSurfaceVariant
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 6
            Icon {
                visible: chip.chipState === 2
                name: "check"
                size: 16
                color: chip.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
            Spinner {
                visible: chip.chipState === 1
                running: visible
                size: 14
                color: chip.foreground
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText {
                text: chip.label
                role: "bodySmall"
                font.weight: Font.Medium
                color: Theme.asTextOn(chip.foreground, chip.color)
                wrapMode: Text.NoWrap
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    PageHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.speedTest
        backName: "speedTestBack"
        onBack: Overlays.pop()
    }

    SegmentedControl {
        id: tabs
        objectName: "speedTestTabs"
        anchors { left: parent.left; right: parent.right; top: header.bottom; margins: 16; topMargin: 8 }
        model: [Strings.speedTestRun, Strings.speedTestHistory]
        currentIndex: page.tab
        onActivated: index => page.tab = index
    }

    // The run tab.
    Flickable {
        id: runTab
        objectName: "speedTestRunTab"
        visible: page.tab === 0
        anchors { left: parent.left; right: parent.right; top: tabs.bottom; bottom: parent.bottom; topMargin: 12 }
        contentWidth: width
        contentHeight: runColumn.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: runColumn
            width: Math.min(parent.width - 32, 640)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12

            AppCard {
                width: parent.width
                contentItem: Column {
                    spacing: 14

                    Item {
                        width: parent.width
                        height: visible ? Math.max(labelText.implicitHeight, counter.implicitHeight) : 0
                        visible: speed.serverLabel !== ""
                        AppText {
                            id: labelText
                            objectName: "speedTestServerLabel"
                            anchors { left: parent.left; right: counter.visible ? counter.left : parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            text: speed.serverLabel
                            role: "label"
                            wrapMode: Text.NoWrap
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Rectangle {
                            id: counter
                            objectName: "speedTestServerCounter"
                            visible: speed.serverCounter !== ""
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            implicitWidth: counterText.implicitWidth + 16
                            implicitHeight: 24
                            width: implicitWidth
                            height: implicitHeight
                            radius: 12
                            color: Theme.alpha(Theme.primary, 0.12)
                            AppText {
                                id: counterText
                                anchors.centerIn: parent
                                text: speed.serverCounter
                                role: "bodySmall"
                                color: Theme.primaryText
                                wrapMode: Text.NoWrap
                            }
                        }
                    }

                    AppText {
                        objectName: "speedTestFigure"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: speed.figureText
                        color: speed.figureIsRate ? Theme.primaryText : Theme.muted
                        font.pixelSize: 44
                        font.weight: Font.Bold
                    }

                    AppText {
                        objectName: "speedTestPhase"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: speed.phaseLabel
                        muted: true
                    }

                    Rectangle {
                        objectName: "speedTestProgress"
                        property real value: speed.progress
                        width: parent.width
                        height: 8
                        radius: 4
                        color: Theme.alpha(Theme.primary, 0.16)
                        Rectangle {
                            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                            width: parent.width * Math.max(0, Math.min(1, parent.value))
                            radius: 4
                            color: Theme.primary
                        }
                    }

                    Row {
                        objectName: "speedTestChips"
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 8
                        Repeater {
                            model: [Strings.speedTestLatency, Strings.speedTestDownload, Strings.speedTestUpload]
                            delegate: PhaseChip {
                                required property int index
                                required property string modelData
                                objectName: "speedTestChip" + index
                                label: modelData
                                chipState: speed.chipStates[index]
                            }
                        }
                    }

                    Row {
                        width: parent.width
                        spacing: 12
                        AppButton {
                            objectName: speed.running ? "speedTestStop" : "speedTestStart"
                            width: (parent.width - parent.spacing) / 2
                            kind: "filled"
                            iconName: speed.running ? "stop" : "play_arrow"
                            text: speed.running ? Strings.speedTestStop : Strings.speedTestStart
                            unavailableReason: speed.running || speed.canStart ? "" : Strings.speedTestNotConnected
                            onClicked: speed.running ? speed.stop() : speed.start()
                        }
                        AppButton {
                            objectName: "speedTestRunAll"
                            width: (parent.width - parent.spacing) / 2
                            kind: "outlined"
                            iconName: "travel_explore"
                            text: Strings.speedTestRunAll
                            enabled: speed.canRunAll
                            onClicked: speed.runAll()
                        }
                    }

                    AppText {
                        objectName: "speedTestNotConnected"
                        width: parent.width
                        visible: !speed.connected
                        horizontalAlignment: Text.AlignHCenter
                        text: Strings.speedTestNotConnected
                        color: Theme.error
                        role: "bodySmall"
                    }
                }
            }

            SectionHeader {
                visible: speed.leaderboard.length > 0
                width: parent.width
                topPadding: 8
                text: Strings.speedTestLeaderboard
            }

            AppCard {
                objectName: "speedTestLeaderboard"
                visible: speed.leaderboard.length > 0
                width: parent.width
                padding: 0
                contentItem: Column {
                    Repeater {
                        model: speed.leaderboard
                        delegate: Column {
                            id: row
                            required property int index
                            required property var modelData
                            width: parent ? parent.width : 0
                            Rectangle {
                                visible: row.index > 0
                                width: parent.width
                                height: 1
                                color: Theme.outlineVariant
                            }
                            Item {
                                width: parent.width
                                height: Math.max(badge.height, rowText.implicitHeight) + 24
                                Rectangle {
                                    id: badge
                                    anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                                    width: 32
                                    height: 32
                                    radius: 16
                                    color: row.index === 0 ? Theme.alpha(Theme.warning, 0.18) : Theme.alpha(Theme.textOnSurface, 0.08)
                                    AppText {
                                        anchors.centerIn: parent
                                        text: row.modelData.rank
                                        font.weight: Font.DemiBold
                                        color: row.index === 0 ? Theme.asTextOn("#FF8F00", badge.color) : Theme.textOnSurfaceVariant
                                        wrapMode: Text.NoWrap
                                    }
                                }
                                Column {
                                    id: rowText
                                    anchors { left: badge.right; right: parent.right; leftMargin: 16; rightMargin: 16; verticalCenter: parent.verticalCenter }
                                    spacing: 2
                                    AppText {
                                        objectName: "leaderboardTitle" + row.index
                                        width: parent.width
                                        text: row.modelData.title
                                        font.weight: Font.DemiBold
                                        elide: Text.ElideRight
                                        wrapMode: Text.NoWrap
                                    }
                                    AppText {
                                        objectName: "leaderboardSummary" + row.index
                                        width: parent.width
                                        text: row.modelData.summary
                                        muted: true
                                        role: "bodySmall"
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The history tab.
    Item {
        id: historyTab
        objectName: "speedTestHistoryTab"
        visible: page.tab === 1
        anchors { left: parent.left; right: parent.right; top: tabs.bottom; bottom: parent.bottom; topMargin: 12 }

        Spinner {
            objectName: "speedTestHistoryLoading"
            anchors.centerIn: parent
            visible: speed.historyLoading
            running: visible
            size: 36
            color: Theme.primary
        }

        AppText {
            objectName: "speedTestNoHistory"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            visible: !speed.historyLoading && speed.history.count === 0
            horizontalAlignment: Text.AlignHCenter
            text: Strings.speedTestNoHistory
            muted: true
        }

        ListView {
            id: historyList
            objectName: "speedTestHistoryList"
            visible: !speed.historyLoading && speed.history.count > 0
            anchors { fill: parent; leftMargin: 16; rightMargin: 16; bottomMargin: 8 }
            spacing: 8
            clip: true
            model: speed.history
            ScrollBar.vertical: ScrollBar {}
            delegate: AppCard {
                required property int index
                required property var model
                width: historyList.width
                contentItem: Column {
                    spacing: 4
                    AppText {
                        width: parent.width
                        text: model.title
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        wrapMode: Text.NoWrap
                    }
                    AppText { width: parent.width; text: model.time; role: "bodySmall"; muted: true }
                    AppText {
                        objectName: "historySummary" + index
                        width: parent.width
                        text: model.summary
                        role: "bodySmall"
                    }
                }
            }
            footer: Item {
                width: historyList.width
                height: clearButton.implicitHeight + 16
                AppButton {
                    id: clearButton
                    objectName: "speedTestClearHistory"
                    anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom }
                    kind: "text"
                    iconName: "delete"
                    text: Strings.speedTestClearHistory
                    busy: speed.clearingHistory
                    onClicked: speed.clearHistory()
                }
            }
        }
    }
}
