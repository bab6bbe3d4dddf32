import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// Approving another device's QR sign-in. Pushed with `nonce` and `resultHandler`, a function that
// receives true (approved) or false (cancelled or failed) once the page has closed; leaving by the
// back arrow calls nothing. The nonce is not shown.
Rectangle {
    id: page
    objectName: "qrApproveConfirmScreen"
    property string nonce: ""
    property var resultHandler: null
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    Component.onCompleted: forceActiveFocus()

    function close(result) {
        const handler = page.resultHandler
        Overlays.pop()
        if (typeof handler === "function") handler(result)
    }

    QrApproveConfirmScreenModel {
        id: vm
        objectName: "qrApproveModel"
        accountData: App.accountData
        nonce: page.nonce
        onFinished: approved => page.close(approved)
    }

    LocalAuthGate {
        id: gate
        // A refused check leaves the page as it was.
        onAnswered: passed => { if (passed) vm.approve() }
    }

    PageHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.qrApproveLoginTitle
        backName: "qrApproveBack"
        onBack: Overlays.pop()
    }

    Flickable {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Item {
            width: scroller.width
            height: scroller.contentHeight
            Column {
                id: column
                width: Math.min(parent.width - 32, 400)
                anchors.centerIn: parent
                spacing: 16

                Icon { name: "shield"; size: 64; color: Theme.primary; anchors.horizontalCenter: parent.horizontalCenter }
                AppText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    role: "titleLarge"
                    text: Strings.qrApproveLoginTitle
                }
                AppText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    muted: true
                    text: Strings.qrApproveLoginBody
                }
                AppCard {
                    width: parent.width
                    padding: 14
                    contentItem: Row {
                        spacing: 10
                        Icon { id: info; name: "info_outline"; size: 20; color: Theme.muted }
                        AppText {
                            width: parent.width - info.width - 10
                            role: "bodySmall"
                            text: Strings.qrApproveNonceHint
                        }
                    }
                }
                AppButton {
                    objectName: "qrApproveConfirm"
                    width: parent.width
                    iconName: "check"
                    text: Strings.qrApproveLoginConfirm
                    busy: vm.approving
                    busyKeepsLabel: true
                    onClicked: gate.showLocalAuthGate(Strings.qrApproveLoginTitle)
                }
                AppButton {
                    objectName: "qrApproveCancel"
                    width: parent.width
                    kind: "text"
                    text: Strings.cancel
                    enabled: !vm.approving
                    onClicked: page.close(false)
                }
            }
        }
    }
}
