import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// "Active sessions": the account's sign-in sessions, ending one, and approving another device's
// sign-in by scanning the QR code it shows. Pulling the list down fetches it again.
Rectangle {
    id: page
    objectName: "sessionsScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    Component.onCompleted: forceActiveFocus()

    SessionsScreenModel {
        id: vm
        objectName: "sessionsScreenModel"
        accountData: App.accountData
        onMessage: text => Overlays.showMessage(text, 0)
        onApprovalRequested: nonce => Overlays.push(Qt.resolvedUrl("QrApproveConfirmScreen.qml"), {
            nonce: nonce,
            resultHandler: function (approved) { if (vm) vm.approvalAnswered(approved) }
        })
    }

    // The scanner hands back the first sign-in code it reads, or nothing when the user leaves it.
    function addByQr() {
        Overlays.push(Qt.resolvedUrl("QrScannerScreen.qml"), {
            mode: QrScanMode.LoginNonce,
            resultHandler: function (text) { if (vm) vm.scanned(text) }
        })
    }

    PageHeader {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.mySessions
        backName: "sessionsBack"
        onBack: Overlays.pop()
        HeaderIconButton {
            objectName: "sessionAddByQr"
            iconName: "qr_code_scanner"
            tooltip: Strings.sessionAddByQr
            onClicked: page.addByQr()
        }
    }

    ListView {
        id: list
        objectName: "sessionList"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        leftMargin: 16
        rightMargin: 16
        bottomMargin: 16
        visible: !vm.loading
        model: vm.rows
        spacing: 4
        clip: true
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (verticalOvershoot < -64) vm.reload()
        ScrollBar.vertical: ScrollBar {}

        header: PageStateView {
            objectName: vm.failed ? "sessionError" : "sessionEmpty"
            width: list.width - list.leftMargin - list.rightMargin
            visible: vm.failed || vm.rows.count === 0
            height: visible ? implicitHeight : 0
            iconName: vm.failed ? "error_outline" : "devices"
            iconColor: vm.failed ? Theme.error : Theme.muted
            text: vm.failed ? vm.errorText : Strings.sessionNone
            // Pulling is for the pointer: the keyboard retries here.
            buttonText: vm.failed ? Strings.retry : ""
            buttonName: "sessionRetry"
            onButtonClicked: vm.reload()
        }

        delegate: AppCard {
            id: tile
            required property var model
            required property int index
            objectName: "sessionRow" + index
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            padding: 12
            contentItem: Item {
                implicitHeight: Math.max(40, texts.implicitHeight)
                Icon {
                    id: lead
                    objectName: "sessionIcon" + tile.index
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    name: tile.model.icon
                    color: Theme.primary
                }
                Column {
                    id: texts
                    anchors { left: lead.right; leftMargin: 12; right: endButton.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    AppText {
                        objectName: "sessionTitle" + tile.index
                        width: parent.width
                        text: tile.model.title
                        font.weight: Font.DemiBold
                        wrapMode: Text.NoWrap
                        elide: Text.ElideRight
                    }
                    AppText {
                        objectName: "sessionUserAgent" + tile.index
                        width: parent.width
                        visible: text !== ""
                        text: tile.model.userAgent
                        role: "bodySmall"
                        muted: true
                        wrapMode: Text.NoWrap
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                    Item { width: 1; height: 4 }
                    AppText {
                        objectName: "sessionDetail" + tile.index
                        width: parent.width
                        text: tile.model.detail
                        role: "bodySmall"
                        muted: true
                    }
                }
                HeaderIconButton {
                    id: endButton
                    objectName: "sessionRevoke" + tile.index
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "logout"
                    tooltip: Strings.sessionRevokeConfirm
                    accessibleName: Strings.sessionRevokeConfirm + " — " + tile.model.title
                    enabled: vm.revokingId === ""
                    contentItem: Item {
                        Icon { anchors.centerIn: parent; visible: vm.revokingId !== tile.model.id; name: "logout"; size: 22; color: Theme.textOnSurface }
                        Spinner { anchors.centerIn: parent; visible: vm.revokingId === tile.model.id; running: visible; size: 18; color: Theme.primary }
                    }
                    onClicked: page.confirmEnding({ id: tile.model.id, title: tile.model.title })
                }
            }
        }
    }

    ProgressView {
        objectName: "sessionLoading"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        visible: vm.loading
    }

    property var pendingEnding: null
    function confirmEnding(session) {
        pendingEnding = session
        endDialog.message = Strings.sessionRevokeBody(session.title)
        endDialog.open()
    }

    AppDialog {
        id: endDialog
        objectName: "sessionRevokeDialog"
        confirmKind: "tonal"
        title: Strings.sessionRevokeTitle
        confirmText: Strings.sessionRevokeConfirm
        destructive: true
        onAnswered: yes => {
            const session = page.pendingEnding
            page.pendingEnding = null
            if (yes && session) vm.revoke(session.id)
        }
    }
}
