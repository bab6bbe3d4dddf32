import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The subscription has ended or ends within a week; leads to the web cabinet's billing page. Takes
// no room otherwise.
Item {
    id: banner
    objectName: "subscriptionBanner"
    width: parent ? parent.width : 300
    visible: vm.kind !== ""
    implicitHeight: visible ? strip.implicitHeight : 0
    height: implicitHeight

    SubscriptionBannerModel {
        id: vm
        objectName: "subscriptionBannerModel"
        accountData: App.accountData
        account: App.account
        onMessage: text => Overlays.showMessage(text, 0)
    }

    readonly property bool expired: vm.kind === "expired"
    readonly property color foreground: expired ? Theme.textOn(Theme.alpha(Theme.error, 0.85)) : Theme.textOnWarningContainer

    // Most starts have no banner to show: the strip is made only while there is one.
    Loader {
        id: strip
        width: parent.width
        active: vm.kind !== ""
        sourceComponent: BannerStrip {
            objectName: "subscriptionStrip"
            color: banner.expired ? Theme.alpha(Theme.error, 0.85) : Theme.warningContainer
            foreground: banner.foreground
            iconName: banner.expired ? "lock_clock" : "schedule"
            title: vm.title
            body: vm.body
            onTapped: vm.openBilling()
            StripButton {
                objectName: "subscriptionRenew"
                foreground: banner.foreground
                text: Strings.subscriptionRenew
                onClicked: vm.openBilling()
            }
        }
    }
}
