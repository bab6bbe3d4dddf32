import QtQuick
import Naveth.Widgets
import Naveth.Screens

// The subscription as it stands, or without one the free, trial or lapsed state; its button leads
// to the web cabinet.
AppCard {
    id: card
    objectName: "subscriptionStatusCard"
    property SubscriptionScreenModel vm
    readonly property color orange: Theme.orange
    readonly property color stateColor: vm.tone === "error" ? Theme.error
                                      : vm.tone === "orange" ? orange : Theme.primary
    readonly property color planColor: vm.planState === "trial" ? Theme.asText(Theme.warning)
                                     : vm.planState === "lapsed" ? Theme.error : Theme.primary

    contentItem: Column {
        spacing: 12

        // Without a subscription.
        Column {
            visible: !card.vm.hasSubscription
            width: parent.width
            spacing: 8
            Row {
                width: parent.width
                spacing: 10
                Icon {
                    id: planIcon
                    objectName: "subscriptionPlanIcon"
                    name: card.vm.planState === "trial" ? "hourglass_top"
                        : card.vm.planState === "lapsed" ? "lock_clock" : "workspace_premium"
                    size: 26
                    color: card.planColor
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppText {
                    objectName: "subscriptionPlanTitle"
                    width: parent.width - planIcon.width - 10
                    text: card.vm.planTitle
                    role: "titleSmall"
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            AppText {
                objectName: "subscriptionPlanBody"
                width: parent.width
                text: card.vm.planBody
                muted: true
            }
        }

        // With one.
        Column {
            visible: card.vm.hasSubscription
            width: parent.width
            spacing: 6
            Item {
                width: parent.width
                height: Math.max(badge.height, chip.height)
                Icon {
                    id: badge
                    name: "workspace_premium"
                    size: 24
                    color: card.stateColor
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppText {
                    objectName: "subscriptionPlanCode"
                    anchors.left: badge.right
                    anchors.leftMargin: 8
                    anchors.right: chip.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.vm.planCode
                    font.weight: Font.Bold
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                }
                Rectangle {
                    id: chip
                    objectName: "subscriptionStatusChip"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: chipText.implicitWidth + 16
                    height: chipText.implicitHeight + 6
                    radius: height / 2
                    color: Theme.alpha(card.stateColor, 0.12)
                    AppText {
                        id: chipText
                        objectName: "subscriptionStatusText"
                        anchors.centerIn: parent
                        text: card.vm.statusLabel
                        color: Theme.asTextOn(card.stateColor, parent.color)
                        role: "bodySmall"
                        font.weight: Font.DemiBold
                        wrapMode: Text.NoWrap
                    }
                }
            }
            SubscriptionRow {
                objectName: "subscriptionEnds"
                iconName: "schedule"
                label: Strings.subscriptionExpiresAt
                value: card.vm.endDate
                highlight: card.vm.endingSoon
            }
            SubscriptionRow {
                objectName: "subscriptionAutoRenew"
                iconName: "repeat"
                label: Strings.subscriptionRenewal
                value: card.vm.autoRenewText
            }
            SubscriptionRow {
                objectName: "subscriptionCycle"
                iconName: "calendar_today"
                label: Strings.subscriptionCycle
                value: card.vm.cycleText
            }
            Rectangle {
                objectName: "subscriptionWarning"
                visible: card.vm.warningText !== ""
                width: parent.width
                implicitHeight: warning.implicitHeight + 20
                radius: 10
                color: Theme.alpha(card.orange, 0.12)
                Icon {
                    id: warningIcon
                    name: "warning"
                    size: 18
                    color: card.orange
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    y: 10
                }
                AppText {
                    id: warning
                    objectName: "subscriptionWarningText"
                    anchors.left: warningIcon.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    y: 10
                    text: card.vm.warningText
                    role: "bodySmall"
                }
            }
        }

        AppButton {
            objectName: "subscriptionCabinet"
            width: parent.width
            kind: "filled"
            iconName: card.vm.hasSubscription ? "" : "open_in_new"
            text: card.vm.hasSubscription ? Strings.manageSubscription : Strings.subscriptionUpgrade
            // Named whether or not a reader runs yet: a reload leaves the focus here, after Retry.
            Accessible.name: text
            onClicked: card.vm.openCabinet()
        }
    }
}
