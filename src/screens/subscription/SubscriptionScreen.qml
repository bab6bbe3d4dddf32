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
        visible: !cards.active
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
    }

    Flickable {
        id: scroller
        objectName: "subscriptionList"
        visible: cards.active
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        contentWidth: width
        contentHeight: cards.item ? cards.item.implicitHeight + 48 : 0
        clip: true
        ScrollBar.vertical: ScrollBar {}
        // Pull down past the top and let go to reload.
        onDragEnded: if (contentY < -72) screenModel.reload()

        // Built at the first load and kept: a reload (a redeemed code's among them) leaves the cards, the
        // message a card shows and the focus where they are.
        Loader {
            id: cards
            active: false
            Connections {
                target: screenModel
                function onLoadChanged() { if (!screenModel.loading) cards.active = true }
            }
            Component.onCompleted: if (!screenModel.loading) active = true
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
