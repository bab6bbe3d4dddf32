import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The Account destination: the profile, the account number, the pages about the account and the
// actions card. Without a session it shows nothing.
Item {
    id: root
    objectName: "accountScreen"

    AccountScreenModel {
        id: screenModel
        objectName: "accountScreenModel"
        account: App.account
        support: App.support
        lock: App.lock
        tunnel: App.tunnel
        onSignedOut: Overlays.closeAll()
    }

    function open(file) { Overlays.push(Qt.resolvedUrl(file)) }

    component SectionHeader: AppText {
        width: parent ? parent.width : 0
        role: "titleSmall"
        muted: true
        topPadding: 8
    }

    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: Theme.outlineVariant
    }

    // A row that opens a page: icon, title, subtitle, an optional badge and a chevron.
    component EntryRow: AbstractButton {
        id: entry
        property string iconName: ""
        property string title: ""
        property string subtitle: ""
        property string badge: ""
        width: parent ? parent.width : 0
        implicitHeight: Math.max(56, texts.implicitHeight + 20)
        hoverEnabled: true
        Accessible.name: title
        Accessible.description: subtitle
        background: Rectangle {
            color: entry.hovered ? Theme.alpha(Theme.textOnSurface, 0.05) : "transparent"
            FocusRing { shown: entry.activeFocus; inset: true }
        }
        contentItem: Item {
            Icon {
                id: leading
                name: entry.iconName
                size: 22
                color: Theme.primary
                anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            }
            Column {
                id: texts
                anchors {
                    left: leading.right; leftMargin: 16
                    right: trailing.left; rightMargin: 8
                    verticalCenter: parent.verticalCenter
                }
                spacing: 2
                AppText { width: parent.width; text: entry.title; role: "label" }
                AppText { objectName: entry.objectName + "-subtitle"; width: parent.width; text: entry.subtitle; role: "bodySmall"; muted: true; visible: text !== "" }
            }
            Row {
                id: trailing
                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                spacing: 6
                Rectangle {
                    objectName: entry.objectName + "-badge"
                    visible: entry.badge !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    height: 20
                    width: Math.max(20, badgeText.implicitWidth + 10)
                    radius: 10
                    color: Theme.error
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: entry.badge
                        textFormat: Text.PlainText
                        color: Theme.textOnError
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        font.weight: Font.Bold
                    }
                }
                Icon {
                    name: root.LayoutMirroring.enabled ? "chevron_left" : "chevron_right"
                    size: 22
                    color: Theme.muted
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    // A row of the actions card; while busy a small spinner takes the icon's place and taps are ignored.
    component AccountActionRow: AbstractButton {
        id: action
        property string iconName: ""
        property string title: ""
        property string subtitle: ""
        property bool busy: false
        property color tint: Theme.textOnSurface
        width: parent ? parent.width : 0
        implicitHeight: Math.max(52, actionTexts.implicitHeight + 20)
        enabled: !busy
        hoverEnabled: true
        Accessible.name: title
        Accessible.description: subtitle
        readonly property color hoverFill: Theme.alpha(Theme.textOnSurface, 0.05)
        background: Rectangle {
            color: action.hovered ? action.hoverFill : "transparent"
            FocusRing { shown: action.activeFocus; inset: true }
        }
        contentItem: Item {
            Item {
                id: actionLeading
                width: 22; height: 22
                anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                Icon { anchors.centerIn: parent; visible: !action.busy; name: action.iconName; size: 22; color: action.tint === Theme.textOnSurface ? Theme.primary : action.tint }
                Spinner { objectName: action.objectName + "-spinner"; anchors.centerIn: parent; visible: action.busy; running: visible; size: 20; color: action.tint === Theme.textOnSurface ? Theme.primary : action.tint }
            }
            Column {
                id: actionTexts
                anchors { left: actionLeading.right; leftMargin: 16; right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                spacing: 2
                // A shade that reads on the hovered row too, where a tint like the error red falls short.
                AppText { objectName: action.objectName + "-title"; width: parent.width; text: action.title; role: "label"; color: Theme.asTextOn(action.tint, action.hoverFill) }
                AppText { width: parent.width; text: action.subtitle; role: "bodySmall"; muted: true; visible: text !== "" }
            }
        }
    }

    // The tickets page, wrapped so that the badge is refreshed once the user leaves it.
    Component {
        id: ticketsPage
        Loader {
            focus: true
            source: Qt.resolvedUrl("SupportTicketsScreen.qml")
            // The tab may be gone by then (its names with it): then nothing is refreshed.
            Component.onDestruction: { try { screenModel.ticketsClosed() } catch (e) {} }
        }
    }

    AppDialog {
        id: signOutDialog
        objectName: "signOutDialog"
        title: Strings.signOutConfirmTitle
        message: Strings.signOutConfirmBody
        confirmText: Strings.signOut
        destructive: true
        onAnswered: (yes) => { if (yes) screenModel.signOut() }
    }

    Flickable {
        objectName: "accountScroll"
        anchors.fill: parent
        visible: screenModel.signedIn
        contentWidth: width
        contentHeight: column.implicitHeight + 96
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            anchors { left: parent.left; right: parent.right; leftMargin: 16; rightMargin: 16 }
            // Clear of the connection status bar that lies over the top.
            y: Theme.statusBarHeight + 16
            spacing: 12

            AppText {
                width: parent.width
                text: Strings.account
                font.pixelSize: 24
                font.weight: Font.Bold
            }

            // ---- profile
            AppCard {
                objectName: "accountProfile"
                width: parent.width
                contentItem: Item {
                    implicitHeight: Math.max(avatar.height, profileTexts.implicitHeight)
                    Rectangle {
                        id: avatar
                        width: 52; height: 52
                        radius: 26
                        color: Theme.primaryContainer
                        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                        Icon { anchors.centerIn: parent; name: "person"; size: 28; color: Theme.textOnPrimaryContainer }
                    }
                    Column {
                        id: profileTexts
                        anchors { left: avatar.right; leftMargin: 14; right: parent.right; verticalCenter: parent.verticalCenter }
                        spacing: 6
                        AppText {
                            objectName: "accountTitle"
                            width: parent.width
                            text: screenModel.title
                            role: "label"
                            font.pixelSize: 16
                            wrapMode: Text.NoWrap
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        Row {
                            width: parent.width
                            spacing: 10
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                height: planText.implicitHeight + 6
                                width: planText.implicitWidth + 16
                                radius: height / 2
                                color: Theme.alpha(Theme.primary, 0.12)
                                border.width: 1
                                border.color: Theme.alpha(Theme.primary, 0.4)
                                AppText {
                                    id: planText
                                    objectName: "accountPlan"
                                    anchors.centerIn: parent
                                    text: screenModel.plan
                                    role: "bodySmall"
                                    color: Theme.primaryText
                                    font.weight: Font.DemiBold
                                }
                            }
                            AppText {
                                objectName: "accountDeviceCount"
                                anchors.verticalCenter: parent.verticalCenter
                                text: screenModel.deviceCountText
                                role: "bodySmall"
                                muted: true
                            }
                        }
                    }
                }
            }

            // ---- account number
            SectionHeader { visible: screenModel.accountNumber !== ""; text: Strings.accAccountId }
            AppCard {
                objectName: "accountIdCard"
                visible: screenModel.accountNumber !== ""
                width: parent.width
                contentItem: Item {
                    implicitHeight: idTexts.implicitHeight
                    Icon {
                        id: tag
                        name: "sell"
                        size: 22
                        color: Theme.primary
                        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                    }
                    Column {
                        id: idTexts
                        anchors { left: tag.right; leftMargin: 14; right: copyNumber.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        spacing: 2
                        SelectableText {
                            objectName: "accountNumber"
                            width: parent.width
                            text: screenModel.accountNumber
                            label: Strings.accAccountId
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                        }
                        AppText { width: parent.width; text: Strings.accCallSupportNumber; role: "bodySmall"; muted: true }
                    }
                    AppButton {
                        id: copyNumber
                        objectName: "accountNumberCopy"
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        kind: "text"
                        iconName: "content_copy"
                        text: ""
                        Accessible.name: Strings.copy + " — " + Strings.accAccountId
                        ToolTip.visible: hovered
                        ToolTip.text: Strings.copy
                        onClicked: screenModel.copyAccountNumber()
                    }
                }
            }

            // ---- subscription
            SectionHeader { text: Strings.subscription }
            AppCard {
                width: parent.width
                padding: 0
                contentItem: Column {
                    EntryRow {
                        objectName: "accountSubscription"
                        iconName: "credit_card"
                        title: Strings.manageSubscription
                        subtitle: Strings.manageSubscriptionDesc
                        onClicked: root.open("SubscriptionScreen.qml")
                    }
                    Divider {}
                    EntryRow {
                        objectName: "accountReferral"
                        iconName: "card_giftcard"
                        title: Strings.referralTitle
                        subtitle: Strings.referralTileSubtitle
                        onClicked: root.open("ReferralScreen.qml")
                    }
                    Divider {}
                    EntryRow {
                        objectName: "accountReferralStats"
                        iconName: "insights"
                        title: Strings.referralStatsTitle
                        subtitle: Strings.referralStatsTileSubtitle
                        onClicked: root.open("ReferralStatsScreen.qml")
                    }
                }
            }

            // ---- usage, devices, sessions, support
            AppCard {
                width: parent.width
                padding: 0
                contentItem: Column {
                    EntryRow {
                        objectName: "accountStats"
                        iconName: "data_usage"
                        title: Strings.statsTitle
                        subtitle: Strings.statsTileDesc
                        onClicked: root.open("StatsScreen.qml")
                    }
                    Divider {}
                    EntryRow {
                        objectName: "accountDevices"
                        iconName: "devices"
                        title: Strings.myDevices
                        subtitle: Strings.myDevicesDesc
                        onClicked: root.open("DevicesScreen.qml")
                    }
                    Divider {}
                    EntryRow {
                        objectName: "accountSessions"
                        iconName: "lock_clock"
                        title: Strings.mySessions
                        subtitle: Strings.mySessionsDesc
                        onClicked: root.open("SessionsScreen.qml")
                    }
                    Divider {}
                    EntryRow {
                        objectName: "accountSupport"
                        iconName: "support_agent"
                        title: Strings.support
                        subtitle: Strings.supportDesc
                        onClicked: root.open("SupportScreen.qml")
                    }
                    Divider {}
                    EntryRow {
                        objectName: "accountTickets"
                        iconName: "forum"
                        title: Strings.myTickets
                        subtitle: Strings.myTicketsDesc
                        badge: screenModel.ticketsBadge
                        onClicked: Overlays.push(ticketsPage)
                    }
                }
            }

            // ---- login methods
            SectionHeader { visible: screenModel.showLoginMethods; text: Strings.accLoginMethods }
            AppCard {
                visible: screenModel.showLoginMethods
                width: parent.width
                padding: 0
                contentItem: Column {
                    EntryRow {
                        objectName: "accountLoginMethods"
                        iconName: "lock"
                        title: Strings.accManageLoginMethods
                        subtitle: screenModel.methodsSummary
                        onClicked: root.open("AuthMethodsScreen.qml")
                    }
                }
            }

            // ---- actions
            AppCard {
                objectName: "accountActions"
                width: parent.width
                padding: 0
                contentItem: Column {
                    AccountActionRow {
                        objectName: "accountSync"
                        iconName: "sync"
                        title: screenModel.syncing ? Strings.syncing : Strings.syncNow
                        busy: screenModel.syncing
                        onClicked: screenModel.sync()
                    }
                    Divider { visible: screenModel.showLockRow }
                    AccountActionRow {
                        objectName: "accountLockNow"
                        visible: screenModel.showLockRow
                        iconName: "lock"
                        title: Strings.lockNow
                        subtitle: Strings.lockNowDesc
                        onClicked: screenModel.lockNow()
                    }
                    Divider {}
                    AccountActionRow {
                        objectName: "accountSignOut"
                        iconName: "logout"
                        title: Strings.signOut
                        tint: Theme.error
                        busy: screenModel.signingOut
                        onClicked: signOutDialog.open()
                    }
                }
            }
        }
    }
}
