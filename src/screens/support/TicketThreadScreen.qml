import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// One support ticket: its header, the messages and, while it is not closed, the reply bar.
Rectangle {
    id: page
    objectName: "ticketThreadScreen"
    property string ticketId: ""
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()

    TicketThreadScreenModel {
        id: vm
        objectName: "ticketThreadModel"
        account: App.account
        ticketId: page.ticketId
        onReplyTaken: composer.text = ""
        onMessage: text => Overlays.showMessage(text)
    }
    Component.onCompleted: { forceActiveFocus(); vm.reload() }

    PageHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.myTickets
        backName: "threadBack"
        onBack: Overlays.pop()
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }

        Spinner {
            objectName: "threadLoading"
            anchors.centerIn: parent
            visible: vm.status === "loading"
            running: visible
            color: Theme.primary
            size: 32
        }

        SupportPullList {
            id: errorList
            anchors.fill: parent
            visible: vm.status === "error"
            model: 1
            delegate: PageStateView {
                objectName: "threadError"
                width: errorList.width
                topPadding: Math.max(48, errorList.height / 4)
                iconName: "error_outline"
                iconColor: Theme.error
                text: Strings.ticketsLoadError
                muted: true
                // Pulling is for the pointer: the keyboard retries here.
                buttonText: Strings.retry
                buttonName: "threadRetry"
                onButtonClicked: vm.reload()
            }
            onPulled: vm.reload()
        }

        SupportPullList {
            id: messages
            objectName: "threadMessages"
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: lower.top }
            visible: vm.status === "loaded"
            topMargin: 8
            bottomMargin: 12
            spacing: 8
            model: vm.messages
            onPulled: vm.reload()
            header: Column {
                width: messages.width
                leftPadding: 16
                rightPadding: 16
                topPadding: 8
                spacing: 8
                AppText {
                    objectName: "threadTitle"
                    width: parent.width - 32
                    text: vm.title
                    role: "title"
                    font.pixelSize: 16
                }
                TicketStatusChip { objectName: "threadStatus"; anchors.left: parent.left; anchors.leftMargin: 16; label: vm.statusLabel; tone: vm.statusTone }
                Rectangle { width: parent.width - 32; height: 1; color: Theme.outlineVariant }
                Item { width: 1; height: 4 }
                AppText {
                    objectName: "threadEmpty"
                    visible: vm.messages.count === 0
                    width: parent.width - 32
                    horizontalAlignment: Text.AlignHCenter
                    text: Strings.ticketsEmpty
                    muted: true
                }
            }
            delegate: TicketMessageBubble {
                objectName: "threadMessage" + index
                anchors.left: parent ? parent.left : undefined
                anchors.right: parent ? parent.right : undefined
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                maxWidth: Math.min(page.Window.width * 0.82, messages.width - 32)
                message: model
            }
        }

        Item {
            id: lower
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            visible: vm.status === "loaded"
            height: visible ? (vm.closed ? closedBanner.implicitHeight : composer.implicitHeight) : 0

            Rectangle {
                id: closedBanner
                objectName: "ticketClosedBanner"
                anchors.fill: parent
                visible: vm.closed
                implicitHeight: notice.implicitHeight + 24
                color: Theme.field
                AppText {
                    id: notice
                    anchors.centerIn: parent
                    width: parent.width - 32
                    horizontalAlignment: Text.AlignHCenter
                    text: Strings.ticketClosedNotice
                    muted: true
                    role: "bodySmall"
                }
            }
            // Kept while the thread reloads, so that an unsent reply survives it.
            TicketComposer {
                id: composer
                objectName: "ticketComposer"
                anchors.fill: parent
                visible: !vm.closed
                sending: vm.sending
                hint: Strings.ticketReplyHint
                buttonLabel: Strings.ticketSend
                maxLength: vm.maxReply
                onSend: vm.send(composer.text)
            }
        }
    }
}
