import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The trial's days left, or access lost without a subscription; both lead to the web cabinet, the
// second also to a promo code. Takes no room otherwise.
Item {
    id: banner
    objectName: "trialBanner"
    width: parent ? parent.width : 300
    visible: vm.kind !== ""
    implicitHeight: visible ? strip.implicitHeight : 0
    height: implicitHeight

    TrialBannerModel {
        id: vm
        objectName: "trialBannerModel"
        accountData: App.accountData
        account: App.account
        onMessage: text => Overlays.showMessage(text, 0)
    }

    readonly property bool lapsed: vm.kind === "lapsed"
    // Warning while in trial, blocked once access has lapsed.
    readonly property color foreground: lapsed ? Theme.textOn(Theme.alpha(Theme.error, 0.85)) : Theme.textOnWarningContainer

    // Most starts have no banner to show: the strip is made only while there is one.
    Loader {
        id: strip
        width: parent.width
        active: vm.kind !== ""
        sourceComponent: BannerStrip {
            objectName: "trialStrip"
            color: banner.lapsed ? Theme.alpha(Theme.error, 0.85) : Theme.warningContainer
            foreground: banner.foreground
            iconName: banner.lapsed ? "lock_clock" : "hourglass_top"
            title: vm.title
            body: vm.body
            onTapped: vm.openBilling()
            StripButton {
                objectName: "trialPromo"
                visible: banner.lapsed
                foreground: banner.foreground
                text: Strings.trialPromoButton
                onClicked: banner.enterPromo()
            }
            StripButton {
                objectName: "trialPay"
                foreground: banner.foreground
                text: Strings.trialBannerPay
                onClicked: vm.openBilling()
            }
        }
    }

    // Named by file: the dialog and the controls it is made of are loaded only when first asked for.
    function enterPromo() {
        const component = Qt.createComponent(Qt.resolvedUrl("PromoCodeDialog.qml"))
        const dialog = component.createObject(banner)
        if (dialog) dialog.open()
    }
}
