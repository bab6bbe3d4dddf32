import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The waiting side of the QR sign-in: the code to scan from a device that is signed in, its
// countdown, and the final states with their buttons. Closes itself once the session is taken over.
Rectangle {
    id: page
    objectName: "qrLoginDisplayScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    Component.onCompleted: forceActiveFocus()

    QrLoginDisplayScreenModel {
        id: vm
        objectName: "qrLoginDisplayModel"
        account: App.account
        onCloseRequested: Overlays.pop()
    }

    PageHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.qrLoginTitle
        backName: "qrLoginBack"
        onBack: Overlays.pop()
    }

    Flickable {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        contentWidth: width
        contentHeight: Math.max(height, body.implicitHeight + 48)
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Item {
            width: scroller.width
            height: scroller.contentHeight

            Column {
                id: body
                width: Math.min(parent.width - 32, 400)
                anchors.centerIn: parent
                spacing: 16

                Spinner {
                    objectName: "qrLoginProgress"
                    visible: vm.state === QrLoginDisplayScreenModel.Loading
                             || vm.state === QrLoginDisplayScreenModel.Approving
                    running: visible
                    size: 36
                    color: Theme.primary
                    anchors.horizontalCenter: parent.horizontalCenter
                }

                // Waiting for the other device
                Column {
                    objectName: "qrLoginWaiting"
                    visible: vm.state === QrLoginDisplayScreenModel.Waiting
                    width: parent.width
                    spacing: 16
                    AppText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        muted: true
                        text: Strings.qrLoginExplain
                    }
                    Rectangle {
                        width: 260
                        height: 260
                        radius: 16
                        color: "white"
                        anchors.horizontalCenter: parent.horizontalCenter
                        QrCodeView {
                            objectName: "qrLoginCode"
                            width: 240
                            height: 240
                            margin: 10
                            anchors.centerIn: parent
                            text: vm.uri
                        }
                    }
                    Row {
                        spacing: 6
                        anchors.horizontalCenter: parent.horizontalCenter
                        Icon { name: "timer"; size: 18; color: Theme.muted; anchors.verticalCenter: parent.verticalCenter }
                        AppText {
                            objectName: "qrLoginCountdown"
                            anchors.verticalCenter: parent.verticalCenter
                            text: (Strings.localeName, Strings.qrLoginCountdown(vm.remainingSeconds))
                        }
                    }
                    AppText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        muted: true
                        role: "bodySmall"
                        text: Strings.qrLoginWaitingHint
                    }
                }

                PageStateView {
                    objectName: "qrLoginExpired"
                    visible: vm.state === QrLoginDisplayScreenModel.Expired
                    width: parent.width
                    iconName: "refresh"
                    title: Strings.qrLoginExpiredTitle
                    text: Strings.qrLoginExpiredBody
                    buttonText: Strings.qrLoginRefresh
                    buttonName: "qrLoginRefresh"
                    onButtonClicked: vm.begin()
                }
                PageStateView {
                    objectName: "qrLoginRejected"
                    visible: vm.state === QrLoginDisplayScreenModel.Rejected
                    width: parent.width
                    iconName: "gpp_bad"
                    iconColor: Theme.error
                    title: Strings.qrLoginRejectedTitle
                    text: Strings.qrLoginRejectedBody
                    buttonText: Strings.retry
                    buttonName: "qrLoginRetryRejected"
                    onButtonClicked: vm.begin()
                }
                PageStateView {
                    objectName: "qrLoginError"
                    visible: vm.state === QrLoginDisplayScreenModel.Error
                    width: parent.width
                    iconName: "error_outline"
                    iconColor: Theme.error
                    title: Strings.qrLoginErrorTitle
                    text: Strings.qrLoginErrorBody
                    buttonText: Strings.retry
                    buttonName: "qrLoginRetry"
                    onButtonClicked: vm.begin()
                }
                PageStateView {
                    objectName: "qrLoginUnsupported"
                    visible: vm.state === QrLoginDisplayScreenModel.Unsupported
                    width: parent.width
                    iconName: "cloud_off"
                    title: Strings.qrLoginUnsupportedTitle
                    text: Strings.qrLoginUnsupportedBody
                    buttonText: Strings.qrLoginUnsupportedBack
                    buttonName: "qrLoginUnsupportedBack"
                    onButtonClicked: Overlays.pop()
                }
            }
        }
    }
}
