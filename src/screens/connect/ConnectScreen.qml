import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The first destination: the selected server, the power button with the tunnel's state, the
// running connection's uptime and traffic, and the way to the Routes destination. It has no fill of
// its own: the window's colour shows through, one full-size fill fewer to draw each frame.
Item {
    id: screen
    objectName: "connectScreen"
    signal openRoutes()
    readonly property bool wide: Theme.isWideLayout(Window.width, Window.height)

    function tint(tone) {
        return tone === "good" ? Theme.good : tone === "warning" ? Theme.warning
             : tone === "bad" ? Theme.bad : tone === "error" ? Theme.error : Theme.muted
    }

    ConnectScreenModel {
        id: vm
        objectName: "connectScreenModel"
        tunnel: App.tunnel
        account: App.account
        onOpenRoutes: screen.openRoutes()
        onMessage: text => Overlays.showMessage(text, 0)
    }
    // The focus stays on the power button: the main screen has a screen reader hear the state and the
    // error as they change, here as on every other destination.

    // A scanned sign-in code goes to the approval page, any other text is a server configuration.
    QrScanFlow {
        id: qrFlow
        objectName: "connectQrFlow"
        account: App.account
        onConfigScanned: text => vm.importScanned(text)
        onApprovalWanted: nonce => Overlays.push(Qt.resolvedUrl("QrApproveConfirmScreen.qml"),
                                                 { nonce: nonce, resultHandler: result => qrFlow.approvalAnswered(result) })
        onMessage: text => Overlays.showMessage(text, 0)
    }

    // On a low window the power button's block gives up height first; when even that is not enough,
    // the page scrolls rather than overlap.
    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: page.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // Where the page scrolls (banners over a low window), a bar says so.
        ScrollBar.vertical: ScrollBar {
            objectName: "connectScrollBar"
            policy: scroller.contentHeight > scroller.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        Item {
            id: page
            width: scroller.width
            height: Math.max(scroller.height, top.height + body.tightHeight + chips.height + 64)
            Column {
                id: top
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
                spacing: 12

                // Header
                Item {
                    width: parent.width
                    height: 44
                    Row {
                        visible: !screen.wide
                        spacing: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - actions.width - 8
                        LogoMark {
                            id: logo
                            width: 34
                            height: 34
                            color: Theme.primary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        AppText {
                            objectName: "connectBrandName"
                            width: parent.width - logo.width - 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: App.brand && App.brand.name ? App.brand.name : App.title
                            font.weight: Font.Bold
                            font.pixelSize: 18
                            wrapMode: Text.NoWrap
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                    }
                    Row {
                        id: actions
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        HeaderIconButton {
                            objectName: "scanQrButton"
                            iconName: "qr_code_scanner"
                            tooltip: Strings.scanQr
                            // One import at a time: the scanned server is still being stored.
                            enabled: !vm.importing
                            onClicked: Overlays.push(Qt.resolvedUrl("QrScannerScreen.qml"),
                                                     { mode: QrScanMode.Either, resultHandler: text => qrFlow.scanned(text) })
                        }
                        HeaderIconButton {
                            objectName: "setupAssistantButton"
                            iconName: "auto_fix_high"
                            tooltip: Strings.setupAssistantCardTitle
                            onClicked: Overlays.push(Qt.resolvedUrl("SetupWizardScreen.qml"), {})
                        }
                    }
                }

                // Banners, in this order; each takes no room while it has nothing to show.
                Column {
                    objectName: "bannerSlots"
                    width: parent.width
                    spacing: 8
                    SessionUnkeptBanner {}
                    KillSwitchWarningBanner {}
                    AnnouncementBanner {}
                    TrialBanner {}
                    SubscriptionBanner {}
                    UpdateBanner {}
                }

                AppCard {
                    id: trustCard
                    objectName: "trustCard"
                    visible: vm.hasConfig
                    width: parent.width
                    padding: 14
                    contentItem: Column {
                        spacing: 2
                        TrustRow { objectName: "trustExit"; label: Strings.cnExit; value: vm.exitText }
                        TrustRow { objectName: "trustCity"; label: Strings.cnCity; value: vm.cityText; visible: vm.cityText !== "" }
                        TrustRow { objectName: "trustProtocol"; label: Strings.cnProtocol; value: vm.protocolText }
                        TrustRow {
                            objectName: "trustPing"
                            label: Strings.cnPing
                            value: vm.pingText
                            valueColor: Theme.asText(screen.tint(vm.pingTone))
                        }
                        TrustRow {
                            objectName: "trustLogs"
                            label: Strings.cnServerLogs
                            value: vm.logsText
                            valueColor: Theme.asText(screen.tint(vm.logsTone))
                        }
                    }
                }
            }

            // The power button and what the tunnel is doing, centred in the space between. When that
            // space is short the circle and the gaps shrink together, down to their smallest.
            Item {
                id: body
                anchors { left: parent.left; right: parent.right; top: top.bottom; bottom: chips.top; margins: 16 }
                readonly property real lines: stateLine.height + (storeLine.visible ? storeLine.height : 0)
                                              + (errorLine.visible ? errorLine.height : 0)
                                              + uptimeRow.height + trafficText.height
                readonly property int gaps: 3 + (storeLine.visible ? 1 : 0) + (errorLine.visible ? 1 : 0)
                // The circle and the gaps between the lines, at full size and at their smallest.
                readonly property int circleFull: 168
                readonly property int circleTight: 120
                readonly property int gapFull: 12
                readonly property int gapTight: 6
                readonly property real fullHeight: circleFull + gapFull * gaps + lines
                readonly property real tightHeight: circleTight + gapTight * gaps + lines
                // 0 with room to spare, 1 at the smallest.
                readonly property real squeeze: Math.min(1, Math.max(0, (fullHeight - height) / (fullHeight - tightHeight)))
                Column {
                    id: centre
                    anchors.centerIn: parent
                    width: parent.width
                    spacing: body.gapFull - (body.gapFull - body.gapTight) * body.squeeze
                    readonly property color stateColor: screen.tint(vm.stateTone)
                    readonly property int circle: Math.round(body.circleFull - (body.circleFull - body.circleTight) * body.squeeze)

                    Item {
                        width: centre.circle
                        height: centre.circle
                        anchors.horizontalCenter: parent.horizontalCenter
                        RoundRect {
                            // The soft glow while connected: a ring that reaches under the button's
                            // border, as the button's opaque face hides the rest of a full disc and
                            // blending it would only cost pixels each frame.
                            anchors.centerIn: parent
                            width: centre.circle
                            height: centre.circle
                            radius: width / 2
                            visible: vm.state === 2
                            color: "transparent"
                            borderWidth: (width - power.width) / 2 + power.borderWidth
                            borderColor: Theme.alpha(parent.parent.stateColor, 0.3)
                        }
                        // Where the keyboard focus is.
                        FocusRing {
                            anchors.fill: undefined
                            anchors.centerIn: parent
                            width: centre.circle - 8
                            height: width
                            radius: width / 2
                            shown: power.activeFocus
                        }
                        RoundRect {
                            id: power
                            objectName: "powerButton"
                            anchors.centerIn: parent
                            width: centre.circle - 20
                            height: width
                            radius: width / 2
                            color: Theme.card
                            borderWidth: 3
                            borderColor: parent.parent.stateColor
                            activeFocusOnTab: true
                            Keys.onSpacePressed: vm.powerTapped()
                            Keys.onReturnPressed: vm.powerTapped()
                            Keys.onEnterPressed: vm.powerTapped()
                            Accessible.role: Accessible.Button
                            Accessible.name: Strings.cnPowerLabel
                            // Whether the VPN is on, as the line under the button says.
                            Accessible.description: vm.stateText
                            Accessible.focusable: true
                            Accessible.onPressAction: vm.powerTapped()
                            Icon {
                                anchors.centerIn: parent
                                visible: vm.state !== 1 && vm.state !== 3
                                name: "power_settings_new"
                                size: Math.round(centre.circle * 0.38)
                                color: power.borderColor
                            }
                            Spinner {
                                anchors.centerIn: parent
                                visible: vm.state === 1 || vm.state === 3
                                running: visible
                                size: Math.round(centre.circle / 3)
                                color: power.borderColor
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: vm.powerTapped()
                            }
                        }
                    }

                    AppText {
                        id: stateLine
                        objectName: "stateLine"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: vm.stateText
                        color: Theme.asText(parent.stateColor)
                        font.weight: Font.Bold
                        font.pixelSize: 18
                    }

                    AppText {
                        id: storeLine
                        objectName: "storeLine"
                        visible: text !== ""
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: vm.storeLine
                        color: Theme.asText(Theme.warning)
                        role: "bodySmall"
                        wrapMode: Text.Wrap
                    }

                    // The whole line, text and icon, copies the error.
                    Item {
                        id: errorLine
                        objectName: "errorLine"
                        visible: vm.errorLine !== ""
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: errorRow.width
                        height: errorRow.height
                        activeFocusOnTab: visible
                        Keys.onSpacePressed: vm.copyError()
                        Keys.onReturnPressed: vm.copyError()
                        Keys.onEnterPressed: vm.copyError()
                        Accessible.role: Accessible.Button
                        Accessible.name: TextBounds.cut(vm.errorLine, TextBounds.line)
                        Accessible.onPressAction: vm.copyError()
                        Row {
                            id: errorRow
                            width: Math.min(centre.width, errorText.implicitWidth + copyIcon.width + 6)
                            spacing: 6
                            AppText {
                                id: errorText
                                objectName: "errorLineText"
                                width: parent.width - copyIcon.width - 6
                                horizontalAlignment: Text.AlignHCenter
                                text: vm.errorLine
                                color: Theme.error
                                Accessible.role: Accessible.AlertMessage
                                maximumLineCount: 4
                                elide: Text.ElideRight
                            }
                            Icon { id: copyIcon; name: "content_copy"; size: 16; color: Theme.error; anchors.verticalCenter: parent.verticalCenter }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: vm.copyError()
                        }
                        FocusRing { shown: errorLine.activeFocus; radius: 6 }
                    }

                    Row {
                        id: uptimeRow
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 6
                        Icon { name: "schedule"; size: 16; color: Theme.muted; anchors.verticalCenter: parent.verticalCenter }
                        AppText {
                            objectName: "uptimeText"
                            text: vm.uptimeText
                            color: vm.state === 2 ? Theme.textOnSurface : Theme.muted
                            wrapMode: Text.NoWrap
                        }
                    }
                    AppText {
                        id: trafficText
                        objectName: "trafficText"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "↑ " + vm.upText + "     ↓ " + vm.downText
                        muted: true
                        wrapMode: Text.NoWrap
                    }
                }
            }
            // The chips at the bottom.
            Column {
                id: chips
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
                spacing: 10

                TapSurface {
                    objectName: "inviteChip"
                    visible: vm.signedIn
                    width: parent.width
                    height: 44
                    radius: 12
                    Accessible.name: Strings.referralTitle
                    onTapped: Overlays.push(Qt.resolvedUrl("ReferralScreen.qml"), {})
                    RoundRect {
                        anchors.fill: parent
                        radius: 12
                        color: Theme.alpha(Theme.good, 0.10)
                        borderWidth: 1
                        borderColor: Theme.alpha(Theme.good, 0.6)
                    }
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        Icon { name: "card_giftcard"; size: 18; color: Theme.good; anchors.verticalCenter: parent.verticalCenter }
                        AppText { text: Strings.referralTitle; role: "label"; wrapMode: Text.NoWrap; anchors.verticalCenter: parent.verticalCenter }
                        Icon { name: "qr_code"; size: 18; color: Theme.good; anchors.verticalCenter: parent.verticalCenter }
                    }
                }

                TapSurface {
                    objectName: "locationChip"
                    width: parent.width
                    height: 44
                    radius: 12
                    Accessible.name: TextBounds.cut(vm.locationLabel, TextBounds.line)
                    Accessible.description: Strings.cnChange
                    onTapped: screen.openRoutes()
                    RoundRect {
                        anchors.fill: parent
                        radius: 12
                        color: "transparent"
                        borderWidth: 1
                        borderColor: Theme.alpha(Theme.good, 0.6)
                    }
                    Icon {
                        id: globe
                        name: "public"
                        size: 18
                        color: Theme.muted
                        anchors.left: parent.left
                        anchors.leftMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    AppText {
                        objectName: "locationChipLabel"
                        anchors.left: globe.right
                        anchors.leftMargin: 8
                        anchors.right: change.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: vm.locationLabel
                        wrapMode: Text.NoWrap
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                    AppText {
                        id: change
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: Strings.cnChange
                        color: Theme.goodText
                        role: "label"
                        wrapMode: Text.NoWrap
                    }
                }
            }

        }
    }
}
