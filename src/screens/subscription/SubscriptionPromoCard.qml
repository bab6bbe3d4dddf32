import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// A promo code typed and redeemed on the page; a success is said and reloads the page's data.
AppCard {
    id: card
    objectName: "subscriptionPromoCard"
    signal redeemed()

    PromoCodeModel {
        id: vm
        objectName: "promoCardModel"
        accountData: App.accountData
        account: App.account
        onRedeemed: text => {
            field.text = ""
            Announcer.say(text)
            card.redeemed()
        }
    }
    // The button is disabled while the code is checked, which takes the focus from it: it comes back.
    property Item focusBack: null
    readonly property bool busy: vm.busy
    onBusyChanged: if (!busy && focusBack) {
        focusBack.forceActiveFocus()
        focusBack = null
    }
    function apply() {
        focusBack = applyButton.activeFocus ? applyButton : field.activeFocus ? field : null
        vm.apply(field.text)
    }

    contentItem: Column {
        spacing: 10
        Row {
            width: parent.width
            spacing: 8
            Icon { name: "local_offer"; size: 20; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
            AppText { text: Strings.promoCode; role: "titleSmall"; anchors.verticalCenter: parent.verticalCenter }
        }
        AppTextField {
            id: field
            objectName: "redeem-promo-code"
            width: parent.width
            placeholderText: Strings.promoCodeHint
            // Named by the card's heading; the hint is only an example code.
            Accessible.name: Strings.promoCode
            inputMethodHints: Qt.ImhPreferUppercase
            readOnly: vm.busy // not disabled: that would take the focus away
            errorText: vm.errorText
            onAccepted: card.apply()
        }
        AppText {
            objectName: "promoCardSuccess"
            width: parent.width
            visible: vm.successText !== ""
            text: vm.successText
            color: Theme.primaryText
            role: "bodySmall"
        }
        AppText {
            objectName: "promoCardError"
            width: parent.width
            visible: vm.errorText !== ""
            text: vm.errorText
            color: Theme.error
            Accessible.role: Accessible.AlertMessage
            role: "bodySmall"
        }
        AppButton {
            id: applyButton
            anchors.left: parent.left
            objectName: "promoCardApply"
            kind: "filled"
            text: Strings.promoApply
            busy: vm.busy
            onClicked: card.apply()
        }
    }
}
