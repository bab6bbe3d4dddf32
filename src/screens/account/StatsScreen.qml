import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The account's traffic over a chosen period: the plan's quota, the traffic per day and per server.
Rectangle {
    id: screen
    objectName: "statsScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    Component.onCompleted: {
        Announcer.say(Strings.statsTitle) // the page's title, heard as it opens
        forceActiveFocus()
        vm.open()
    }

    readonly property color track: Theme.alpha(Theme.textOnSurface, 0.08)

    StatsScreenModel {
        id: vm
        objectName: "statsScreenModel"
        accountData: App.accountData
    }

    Column {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
        spacing: 8
        Row {
            width: parent.width
            spacing: 8
            AppButton {
                objectName: "statsBack"
                kind: "text"
                iconName: screen.LayoutMirroring.enabled ? "arrow_forward" : "arrow_back"
                text: ""
                Accessible.name: Strings.back
                onClicked: Overlays.pop()
            }
            AppText { text: Strings.statsTitle; role: "title"; anchors.verticalCenter: parent.verticalCenter }
        }
        SegmentedControl {
            objectName: "statsPeriod"
            anchors { left: parent.left; right: parent.right; leftMargin: 8; rightMargin: 8 }
            model: vm.periodLabels
            currentIndex: vm.periodIndex
            onActivated: index => vm.setPeriod(vm.periodCodes[index])
        }
    }

    Flickable {
        id: body
        objectName: "statsBody"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; topMargin: 8 }
        contentWidth: width
        contentHeight: (vm.failed ? errorView.implicitHeight : cards.implicitHeight) + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}
        // Pulled down past the top and let go: a new load.
        onDragEnded: if (contentY < -64) vm.refresh()

        PageStateView {
            id: errorView
            objectName: "statsError"
            visible: !vm.loading && vm.failed
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
            iconName: "cloud_off"
            text: vm.errorText
            buttonText: Strings.retry
            buttonName: "statsRetry"
            onButtonClicked: vm.refresh()
        }

        Column {
            id: cards
            visible: !vm.loading && !vm.failed
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
            spacing: 12

            AppCard {
                objectName: "statsQuotaCard"
                width: parent.width
                contentItem: Column {
                    spacing: 10
                    Item {
                        width: parent.width
                        height: 24
                        Icon { id: quotaIcon; name: "data_saver_on"; size: 20; color: Theme.primary; anchors.left: parent.left; anchors.verticalCenter: parent.verticalCenter }
                        AppText {
                            anchors { left: quotaIcon.right; leftMargin: 8; right: pill.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            text: Strings.statsUsageTitle
                            role: "titleSmall"
                        }
                        Rectangle {
                            id: pill
                            objectName: "statsUnlimited"
                            visible: vm.unlimited
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            width: visible ? pillText.implicitWidth + 16 : 0
                            height: 22
                            radius: 11
                            color: Theme.alpha(Theme.primary, 0.12)
                            AppText { id: pillText; anchors.centerIn: parent; text: Strings.statsUnlimited; color: Theme.primaryText; role: "bodySmall"; font.weight: Font.Bold }
                        }
                    }
                    Row {
                        width: parent.width
                        spacing: 8
                        AppText {
                            id: totalText
                            objectName: "statsTotal"
                            text: vm.totalText
                            font.pixelSize: 28
                            font.weight: Font.Bold
                            wrapMode: Text.NoWrap
                        }
                        AppText {
                            objectName: "statsTotalCaption"
                            anchors.baseline: totalText.baseline
                            text: vm.totalCaption
                            role: "bodySmall"
                            muted: true
                            wrapMode: Text.NoWrap
                        }
                    }
                    Rectangle {
                        objectName: "statsQuotaBar"
                        visible: !vm.unlimited
                        width: parent.width
                        height: 8
                        radius: 8
                        color: screen.track
                        Rectangle {
                            objectName: "statsQuotaFill"
                            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                            width: parent.width * vm.usedShare
                            radius: 8
                            color: vm.warns ? Theme.orange : Theme.primary
                        }
                    }
                    AppText {
                        width: parent.width
                        objectName: "statsRemaining"
                        visible: !vm.unlimited
                        text: vm.remainingText
                        role: "bodySmall"
                        color: vm.warns ? Theme.orange : Theme.muted
                        font.weight: vm.warns ? Font.DemiBold : Font.Normal
                    }
                    Row {
                        width: parent.width
                        visible: vm.planText !== ""
                        spacing: 6
                        Icon { name: "workspace_premium"; size: 18; color: Theme.muted; anchors.verticalCenter: parent.verticalCenter }
                        AppText { objectName: "statsPlan"; text: vm.planText; role: "label"; wrapMode: Text.NoWrap; anchors.verticalCenter: parent.verticalCenter }
                    }
                }
            }

            AppCard {
                objectName: "statsDailyCard"
                width: parent.width
                contentItem: Column {
                    spacing: 10
                    AppText { width: parent.width; text: Strings.statsSparklineTitle; role: "titleSmall" }
                    AppText {
                        objectName: "statsDailyEmpty"
                        visible: !vm.hasSeries
                        width: parent.width
                        text: Strings.statsNoData
                        role: "bodySmall"
                        muted: true
                    }
                    // Bars drawn like a painting: fixed slots from the left, no axes or labels.
                    Item {
                        id: chart
                        objectName: "statsChart"
                        visible: vm.hasSeries
                        width: parent.width
                        height: 80
                        readonly property real slot: width / Math.max(1, vm.bars.length)
                        Repeater {
                            model: vm.bars
                            delegate: Rectangle {
                                required property int index
                                required property real modelData
                                x: chart.slot * (index + 0.1)
                                width: chart.slot * 0.8
                                height: Math.max(1, modelData * chart.height)
                                y: chart.height - height
                                radius: 2
                                color: Theme.primary
                            }
                        }
                    }
                }
            }

            AppCard {
                objectName: "statsByNodeCard"
                width: parent.width
                contentItem: Column {
                    spacing: 12
                    Row {
                        width: parent.width
                        spacing: 8
                        Icon { name: "dns"; size: 20; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                        AppText { text: Strings.statsByNodeTitle; role: "titleSmall"; anchors.verticalCenter: parent.verticalCenter }
                    }
                    AppText {
                        objectName: "statsByNodeEmpty"
                        visible: vm.nodes.count === 0
                        width: parent.width
                        text: Strings.statsNoData
                        role: "bodySmall"
                        muted: true
                    }
                    Repeater {
                        model: vm.nodes
                        delegate: Column {
                            id: nodeRow
                            required property int index
                            required property var model
                            objectName: "statsNode" + index
                            width: parent.width
                            spacing: 6
                            Item {
                                width: parent.width
                                height: nodeName.implicitHeight
                                AppText {
                                    id: nodeName
                                    objectName: "statsNodeName" + nodeRow.index
                                    anchors { left: parent.left; right: nodeTotal.left; rightMargin: 8 }
                                    text: nodeRow.model.name
                                    role: "label"
                                    wrapMode: Text.NoWrap
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                }
                                AppText {
                                    id: nodeTotal
                                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                                    text: nodeRow.model.total
                                    role: "bodySmall"
                                    wrapMode: Text.NoWrap
                                }
                            }
                            Rectangle {
                                width: parent.width
                                height: 4
                                radius: 4
                                color: screen.track
                                Rectangle {
                                    anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                                    width: parent.width * nodeRow.model.share
                                    radius: 4
                                    color: Theme.primary
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Spinner {
        objectName: "statsLoading"
        visible: vm.loading
        running: visible
        anchors.centerIn: body
        size: 36
        color: Theme.primary
    }
}
