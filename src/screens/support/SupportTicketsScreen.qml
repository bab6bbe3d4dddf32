import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The account's support tickets; a tap opens one, and coming back loads the list again.
Rectangle {
    id: page
    objectName: "supportTicketsScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    property bool _threadOpen: false

    SupportTicketsScreenModel {
        id: vm
        objectName: "supportTicketsModel"
        account: App.account
    }
    Component.onCompleted: { forceActiveFocus(); vm.refresh() }
    // Back from a thread: the stack hid the page under it and shows it again. Its StackView signals
    // would reach only the item pushed, which a tab may wrap in a Loader.
    onVisibleChanged: {
        if (!visible || !_threadOpen) return
        _threadOpen = false
        forceActiveFocus()
        vm.refresh()
    }

    function open(ticket) {
        _threadOpen = true
        Overlays.push(Qt.resolvedUrl("TicketThreadScreen.qml"), { ticketId: ticket.id })
    }

    PageHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.myTickets
        backName: "ticketsBack"
        onBack: Overlays.pop()
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }

        Spinner {
            objectName: "ticketsLoading"
            anchors.centerIn: parent
            visible: vm.status === "loading"
            running: visible
            color: Theme.primary
            size: 32
        }

        SupportPullList {
            id: stateList
            anchors.fill: parent
            visible: vm.status === "error" || vm.status === "empty"
            model: 1
            delegate: PageStateView {
                objectName: "ticketsState"
                width: stateList.width
                topPadding: Math.max(48, stateList.height / 4)
                iconName: vm.status === "error" ? "error_outline" : "forum"
                iconColor: vm.status === "error" ? Theme.error : Theme.muted
                text: vm.stateText
                muted: true
                // Pulling is for the pointer: the keyboard retries here.
                buttonText: vm.status === "error" ? Strings.retry : ""
                buttonName: "ticketsRetry"
                onButtonClicked: vm.refresh()
            }
            onPulled: vm.refresh()
        }

        SupportPullList {
            objectName: "ticketsList"
            anchors.fill: parent
            visible: vm.status === "list"
            topMargin: 12
            bottomMargin: 12
            spacing: 8
            model: vm.tickets
            onPulled: vm.refresh()
            delegate: TicketRow {
                objectName: "ticketRow" + index
                width: Math.min(ListView.view.width - 24, 720)
                x: (ListView.view.width - width) / 2
                ticket: model
                onTapped: page.open({ id: model.id })
            }
        }
    }
}
