import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// "Invite a friend": the referral code, the sign-up link that carries it as text and as a QR code,
// and copying either. Pulling down loads the record again.
Rectangle {
    id: page
    objectName: "referralScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    Component.onCompleted: forceActiveFocus()

    ReferralScreenModel {
        id: vm
        objectName: "referralScreenModel"
        accountData: App.accountData
        account: App.account
        onMessage: text => Overlays.showMessage(text, 0)
    }

    PageHeader {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.referralTitle
        backName: "referralBack"
        onBack: Overlays.pop()
        HeaderIconButton {
            objectName: "referralStatsButton"
            iconName: "bar_chart"
            tooltip: Strings.referralStatsTooltip
            onClicked: Overlays.push(Qt.resolvedUrl("ReferralStatsScreen.qml"), {})
        }
    }

    Flickable {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        visible: !vm.loading
        contentWidth: width
        contentHeight: body.height + 32
        clip: true
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (verticalOvershoot < -64) vm.reload()
        ScrollBar.vertical: ScrollBar {}

        Item {
            id: body
            width: Math.min(scroller.width - 32, 520)
            height: vm.failed ? errorView.implicitHeight : card.implicitHeight
            anchors.horizontalCenter: parent.horizontalCenter
            y: 16

            PageStateView {
                id: errorView
                objectName: "referralError"
                visible: vm.failed
                width: parent.width
                iconName: "cloud_off"
                text: Strings.referralLoadError
                buttonText: Strings.referralRetry
                buttonName: "referralRetry"
                onButtonClicked: vm.reload()
            }

            AppCard {
                id: card
                objectName: "referralCard"
                visible: !vm.failed
                width: parent.width
                padding: 20
                contentItem: Column {
                    spacing: 16
                    AppText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: Strings.referralHowItWorks
                        muted: true
                    }
                    // White in both themes, so that every camera reads it. A link too long for a
                    // QR code is shown and copied alone.
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: qr.drawn
                        width: 168 + 24
                        height: 168 + 24
                        radius: 8
                        color: "white"
                        QrCodeView {
                            id: qr
                            objectName: "referralQr"
                            anchors.centerIn: parent
                            width: 168
                            height: 168
                            text: vm.link
                        }
                    }
                    AppText {
                        objectName: "referralQrTooLong"
                        visible: !qr.drawn
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: Strings.referralQrTooLong
                    }
                    Rectangle {
                        width: parent.width
                        height: linkText.implicitHeight + 20
                        radius: 10
                        color: Theme.field
                        border.width: 1
                        border.color: Theme.outlineVariant
                        SelectableText {
                            id: linkText
                            objectName: "referralLink"
                            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 10 }
                            text: vm.link
                            wrapMode: TextEdit.WrapAnywhere
                            font.pixelSize: 13
                        }
                    }
                    Item {
                        width: parent.width
                        height: copyLink.implicitHeight
                        AppButton {
                            id: copyLink
                            objectName: "referralCopyLink"
                            anchors { left: parent.left; right: copyCode.left; rightMargin: 8 }
                            kind: "filled"
                            iconName: "content_copy"
                            text: Strings.referralCopyLink
                            onClicked: vm.copy(vm.link)
                        }
                        AppButton {
                            id: copyCode
                            objectName: "referralCopyCode"
                            anchors.right: parent.right
                            kind: "outlined"
                            text: vm.code
                            // A long code ends in "…" and leaves "Copy link" half the row.
                            labelMaxWidth: parent.width / 2 - 4 - leftPadding - rightPadding
                            font.family: Theme.monoFontFamily
                            onClicked: vm.copy(vm.code)
                        }
                    }
                }
            }
        }
    }

    ProgressView {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        visible: vm.loading
    }
}
