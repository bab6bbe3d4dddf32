import QtQuick
import Naveth.Widgets

// The payments, newest as the back end orders them, at most twenty; or why they could not be fetched,
// with a way to load the page again.
AppCard {
    id: card
    objectName: "subscriptionPaymentsCard"
    property var payments: []
    property string errorText: ""
    signal retry()

    function tint(tone) {
        return tone === "primary" ? Theme.primary : tone === "orange" ? Theme.orange
             : tone === "error" ? Theme.error : Theme.muted
    }

    contentItem: Column {
        spacing: 10
        Row {
            width: parent.width
            spacing: 8
            Icon { name: "receipt_long"; size: 20; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
            AppText { text: Strings.subscriptionHistory; role: "titleSmall"; anchors.verticalCenter: parent.verticalCenter }
        }
        AppText {
            width: parent.width
            objectName: "paymentsEmpty"
            visible: card.payments.count === 0 && card.errorText === ""
            text: Strings.subscriptionHistoryEmpty
            muted: true
        }
        AppText {
            width: parent.width
            objectName: "paymentsError"
            visible: card.errorText !== ""
            text: card.errorText
            muted: true
        }
        AppButton {
            objectName: "paymentsRetry"
            visible: card.errorText !== ""
            kind: "outlined"
            text: Strings.retry
            onClicked: card.retry()
        }
        Repeater {
            objectName: "paymentRows"
            model: card.payments
            delegate: Item {
                id: paymentRow
                objectName: "payment_" + index
                required property var model
                required property int index
                readonly property color statusColor: card.tint(model.tone)
                width: parent ? parent.width : 300
                implicitHeight: Math.max(lines.implicitHeight, 24) + 4
                Icon {
                    id: statusIcon
                    name: paymentRow.model.tone === "primary" ? "check_circle"
                        : paymentRow.model.tone === "orange" ? "replay"
                        : paymentRow.model.tone === "error" ? "cancel" : "hourglass_empty"
                    size: 20
                    color: paymentRow.statusColor
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                }
                Column {
                    id: lines
                    anchors.left: statusIcon.right
                    anchors.leftMargin: 10
                    anchors.right: statusWord.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    AppText {
                        objectName: paymentRow.objectName + "Amount"
                        width: parent.width
                        text: paymentRow.model.amount
                        font.weight: Font.DemiBold
                    }
                    AppText { width: parent.width; text: paymentRow.model.detail; role: "bodySmall"; muted: true }
                }
                AppText {
                    id: statusWord
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: paymentRow.model.status
                    role: "bodySmall"
                    color: Theme.asText(paymentRow.statusColor)
                    wrapMode: Text.NoWrap
                }
            }
        }
    }
}
