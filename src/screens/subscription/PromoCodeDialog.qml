import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The trial banner's promo-code dialog: made for one showing and gone when closed, so an answer that
// arrives after a dismissal changes nothing on screen.
AppDialog {
    id: dialog
    objectName: "promoDialog"
    title: Strings.trialPromoDialogTitle
    confirmText: ""
    cancelText: ""

    onOpened: field.forceActiveFocus()
    onClosed: dialog.destroy()

    PromoCodeModel {
        id: vm
        objectName: "promoDialogModel"
        accountData: App.accountData
        account: App.account
        refreshesAccount: true
        onRedeemed: text => {
            if (!dialog.visible) return
            dialog.close()
            Overlays.showMessage(text, 0)
        }
    }

    function apply() { vm.apply(field.text) }

    AppTextField {
        id: field
        objectName: "promoDialogField"
        width: parent.width
        label: Strings.trialPromoDialogHint
        inputMethodHints: Qt.ImhPreferUppercase
        enabled: !vm.busy
        errorText: vm.errorText
        onAccepted: dialog.apply()
    }
    AppText {
        objectName: "promoDialogError"
        width: parent.width
        visible: vm.errorText !== ""
        text: vm.errorText
        color: Theme.error
        Accessible.role: Accessible.AlertMessage
        role: "bodySmall"
    }
    Row {
        layoutDirection: Qt.RightToLeft
        width: parent.width
        spacing: 8
        AppButton {
            objectName: "promoDialogApply"
            kind: "filled"
            text: Strings.trialPromoApply
            busy: vm.busy
            onClicked: dialog.apply()
        }
        AppButton {
            objectName: "promoDialogCancel"
            kind: "text"
            text: Strings.cancel
            enabled: !vm.busy
            onClicked: dialog.close()
        }
    }
}
