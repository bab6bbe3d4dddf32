import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The account's subscription, promo and invite codes, payments, and the way to the web cabinet.
Rectangle {
    id: page
    objectName: "subscriptionScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    Component.onCompleted: forceActiveFocus()

    SubscriptionScreenModel {
        id: screenModel
        objectName: "subscriptionModel"
        accountData: App.accountData
        account: App.account
        onMessage: text => Overlays.showMessage(text, 0)
    }

    PageHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.subscription
        backName: "subscriptionBack"
        onBack: Overlays.pop()
    }

    ProgressView {
        objectName: "subscriptionLoading"
        visible: screenModel.loading
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
    }

    Flickable {
        id: scroller
        objectName: "subscriptionList"
        visible: !screenModel.loading
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        contentWidth: width
        contentHeight: cards.item ? cards.item.implicitHeight + 48 : 0
        clip: true
        ScrollBar.vertical: ScrollBar {}
        // Pull down past the top and let go to reload.
        onDragEnded: if (contentY < -72) screenModel.reload()

        // Built anew after every load, so no card keeps its typed text or messages across a reload.
        Loader {
            id: cards
            active: !screenModel.loading
            width: Math.min(scroller.width - 32, 560)
            x: (scroller.width - width) / 2
            y: 16
            sourceComponent: Column {
                spacing: 12
                SubscriptionStatusCard { width: parent.width; vm: screenModel }
                SubscriptionPromoCard { width: parent.width; onRedeemed: screenModel.reload() }
                SubscriptionInviteCard {
                    width: parent.width
                    visible: screenModel.showInviteCard
                    onRedeemed: screenModel.reload()
                }
                SubscriptionPaymentsCard {
                    width: parent.width
                    payments: screenModel.payments
                    errorText: screenModel.paymentsErrorText
                    onRetry: screenModel.reload()
                }
            }
        }
    }
}
