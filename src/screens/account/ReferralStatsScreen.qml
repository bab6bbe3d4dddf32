import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// "Invite stats": how many friends were invited, the pending and granted rewards, and who joined.
// Pulling down loads the record again.
Rectangle {
    id: page
    objectName: "referralStatsScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    Component.onCompleted: forceActiveFocus()

    ReferralStatsScreenModel {
        id: vm
        objectName: "referralStatsScreenModel"
        accountData: App.accountData
    }

    PageHeader {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.referralStatsTitle
        backName: "referralStatsBack"
        onBack: Overlays.pop()
    }

    Flickable {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        visible: !vm.loading
        contentWidth: width
        contentHeight: body.height + 32
        clip: true
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (verticalOvershoot < -64) vm.reload()
        ScrollBar.vertical: ScrollBar {}

        Item {
            id: body
            width: Math.min(scroller.width - 32, 640)
            height: vm.failed ? errorView.implicitHeight : content.implicitHeight
            anchors.horizontalCenter: parent.horizontalCenter
            y: 16

            PageStateView {
                id: errorView
                objectName: "referralStatsError"
                visible: vm.failed
                width: parent.width
                iconName: "cloud_off"
                text: Strings.referralLoadError
                buttonText: Strings.referralRetry
                buttonName: "referralStatsRetry"
                onButtonClicked: vm.reload()
            }

            Column {
                id: content
                visible: !vm.failed
                width: parent.width
                spacing: 16

                Row {
                    id: chips
                    width: parent.width
                    spacing: 8
                    readonly property real chipWidth: (width - 2 * spacing) / 3
                    Repeater {
                        model: [
                            { name: "statInvited", label: Strings.referralStatsInvited, count: vm.invitedCount },
                            { name: "statPending", label: Strings.referralStatsPending, count: vm.pendingRewards },
                            { name: "statGranted", label: Strings.referralStatsGranted, count: vm.grantedRewards }
                        ]
                        delegate: AppCard {
                            required property var modelData
                            width: chips.chipWidth
                            padding: 12
                            contentItem: Column {
                                spacing: 4
                                AppText {
                                    objectName: modelData.name
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    text: modelData.count
                                    font.pixelSize: 24
                                    font.weight: Font.Bold
                                    wrapMode: Text.NoWrap
                                }
                                AppText {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    text: modelData.label
                                    role: "bodySmall"
                                    muted: true
                                }
                            }
                        }
                    }
                }

                AppText {
                    width: parent.width
                    text: Strings.referralInvitedHeader
                    font.weight: Font.DemiBold
                }

                AppCard {
                    width: parent.width
                    padding: 8
                    contentItem: Column {
                        AppText {
                            objectName: "referralEmpty"
                            visible: vm.invited.length === 0
                            width: parent.width
                            topPadding: 16
                            bottomPadding: 16
                            horizontalAlignment: Text.AlignHCenter
                            text: Strings.referralEmpty
                            muted: true
                        }
                        Repeater {
                            model: vm.invited
                            delegate: Item {
                                id: tile
                                required property var modelData
                                required property int index
                                objectName: "invitedRow" + index
                                width: parent.width
                                height: Math.max(52, who.implicitHeight + 16)
                                Icon {
                                    id: personIcon
                                    anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                                    name: "person"
                                    color: Theme.muted
                                }
                                Column {
                                    id: who
                                    anchors { left: personIcon.right; leftMargin: 12; right: chip.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                                    AppText {
                                        objectName: "invitedTitle" + tile.index
                                        width: parent.width
                                        text: tile.modelData.title
                                        wrapMode: Text.NoWrap
                                        maximumLineCount: 1
                                        elide: Text.ElideRight
                                    }
                                    AppText {
                                        objectName: "invitedDate" + tile.index
                                        width: parent.width
                                        visible: text !== ""
                                        text: tile.modelData.date
                                        role: "bodySmall"
                                        muted: true
                                    }
                                }
                                Rectangle {
                                    id: chip
                                    objectName: "invitedReward" + tile.index
                                    readonly property bool granted: tile.modelData.reward === "granted"
                                    visible: tile.modelData.reward !== ""
                                    anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                                    width: visible ? chipRow.implicitWidth + 16 : 0
                                    height: 28
                                    radius: 8
                                    color: "transparent"
                                    border.width: 1
                                    border.color: Theme.outlineVariant
                                    Row {
                                        id: chipRow
                                        anchors.centerIn: parent
                                        spacing: 4
                                        Icon {
                                            anchors.verticalCenter: parent.verticalCenter
                                            name: chip.granted ? "check_circle" : "schedule"
                                            size: 16
                                            color: chip.granted ? Theme.primary : Theme.muted
                                        }
                                        AppText {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: tile.modelData.rewardText
                                            role: "bodySmall"
                                            wrapMode: Text.NoWrap
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    ProgressView {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        visible: vm.loading
    }
}
