import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// A friend's invite code, before the first payment; a success reloads the page.
AppCard {
    id: card
    objectName: "subscriptionInviteCard"
    signal redeemed()

    InviteCodeModel {
        id: vm
        objectName: "inviteCardModel"
        accountData: App.accountData
        onRedeemed: card.redeemed()
    }
    function apply() { vm.apply(field.text) }

    contentItem: Column {
        spacing: 10
        Row {
            width: parent.width
            spacing: 8
            Icon { name: "card_giftcard"; size: 20; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
            AppText { text: Strings.referralRedeemTitle; role: "titleSmall"; anchors.verticalCenter: parent.verticalCenter }
        }
        AppText { width: parent.width; text: Strings.referralRedeemSubtitle; role: "bodySmall"; muted: true }
        Row {
            width: parent.width
            objectName: "inviteCardApplied"
            visible: vm.applied
            spacing: 8
            Icon { name: "check_circle"; size: 18; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
            AppText { text: Strings.referralRedeemApplied; color: Theme.primaryText; anchors.verticalCenter: parent.verticalCenter }
        }
        Column {
            visible: !vm.applied
            width: parent.width
            spacing: 10
            AppTextField {
                id: field
                objectName: "redeem-referral-code"
                width: parent.width
                label: Strings.referralCodeLabel
                inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText
                enabled: !vm.busy
                errorText: vm.errorText
                onTextEdited: {
                    const kept = vm.sanitize(text)
                    if (kept !== text) text = kept
                }
                onAccepted: card.apply()
            }
            AppText {
                objectName: "inviteCardError"
                width: parent.width
                visible: vm.errorText !== ""
                text: vm.errorText
                color: Theme.error
                Accessible.role: Accessible.AlertMessage
                role: "bodySmall"
            }
            AppButton {
                anchors.left: parent.left
                objectName: "redeem-referral-submit"
                kind: "filled"
                text: Strings.referralRedeemApply
                busy: vm.busy
                onClicked: card.apply()
            }
        }
    }
}
