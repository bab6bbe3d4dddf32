import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The Security page: the app lock (on with a new PIN, change, off), biometric unlock, when the
// application locks again, and verification before every connect. Everything lives in the lock
// object; the switches move only when it reports a change.
Rectangle {
    id: screen
    objectName: "appLockSettingsScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    Component.onCompleted: forceActiveFocus()

    AppLockSettingsScreenModel {
        id: vm
        objectName: "appLockSettingsModel"
        lock: App.lock
        onMessage: (text, duration) => Overlays.showMessage(text, duration)
    }

    // Both the first PIN and a new one come from the setup page; leaving it changes nothing.
    property bool changingPin: false
    function setUpPin(changing) {
        changingPin = changing
        Overlays.push(setupPage, {})
    }
    Component {
        id: setupPage
        PinSetupScreen { onFinished: pin => vm.storePin(pin, screen.changingPin) }
    }

    component Divider: Rectangle { width: parent ? parent.width : 0; height: 1; color: Theme.outlineVariant }

    component Tile: Item {
        id: tile
        property string icon
        property string title
        property string subtitle
        property string subtitleName
        // The value shown at the tile's end, read with the tile.
        property string value
        property bool tappable: false
        // The tile's switch, when it has one: a tap anywhere on the tile moves it.
        property var toggle: null
        default property alias trailing: end.data
        signal tapped()
        readonly property bool active: tappable || (toggle !== null && toggle.enabled)
        function activate() {
            if (tappable) tapped()
            else if (toggle !== null && toggle.enabled) toggle.wanted(!toggle.value)
        }
        width: parent ? parent.width : 0
        implicitHeight: Math.max(64, texts.implicitHeight + 20)
        height: implicitHeight
        // A switch takes the focus itself; a tappable tile takes it here.
        activeFocusOnTab: tappable
        Keys.onSpacePressed: activate()
        Keys.onReturnPressed: activate()
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.description: [subtitle, value].filter(t => t !== "").join(" — ")
        Accessible.onPressAction: activate()
        FocusRing { shown: tile.activeFocus; inset: true }
        MouseArea {
            anchors.fill: parent
            enabled: tile.active
            cursorShape: tile.active ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: tile.activate()
        }
        Icon { id: leading; name: tile.icon; size: 22; color: Theme.muted; anchors.left: parent.left; anchors.leftMargin: 16; anchors.verticalCenter: parent.verticalCenter }
        Column {
            id: texts
            anchors.left: leading.right
            anchors.leftMargin: 14
            anchors.right: end.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            AppText { width: parent.width; text: tile.title; role: "label"; font.weight: Font.Medium }
            AppText { objectName: tile.subtitleName; visible: text !== ""; width: parent.width; text: tile.subtitle; muted: true; role: "bodySmall" }
        }
        Row {
            id: end
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
        }
    }

    component TileSwitch: AppSwitch {
        id: toggle
        property bool value
        // False: it may only be turned off. It stays enabled while it holds the focus, so turning it off
        // by keys does not throw the focus to the page's Back.
        property bool operable: true
        signal wanted(bool on)
        checked: value
        enabled: operable || activeFocus
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        // Space asks for the change without flipping the switch ahead of it: a screen reader hears what
        // the press opens ("Set a PIN"), not the switch turning on and back off.
        Keys.onSpacePressed: event => { event.accepted = true; if (toggle.value || toggle.operable) toggle.wanted(!toggle.value) }
        Keys.onReleased: event => { if (event.key === Qt.Key_Space) event.accepted = true }
        onToggled: {
            const on = checked
            checked = Qt.binding(() => toggle.value)
            if (!on || toggle.operable) toggle.wanted(on)
        }
    }

    PageHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.security
        backName: "appLockBack"
        onBack: Overlays.pop()
    }

    Flickable {
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; topMargin: 8 }
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: Math.min(parent.width - 32, 720)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12

            AppCard {
                width: parent.width
                padding: 0
                contentItem: Column {
                    Tile {
                        objectName: "appLockTile"
                        icon: "lock"
                        title: Strings.lockAppLock
                        subtitle: Strings.lockAppLockDesc
                        toggle: appLockSwitch
                        TileSwitch {
                            id: appLockSwitch
                            objectName: "appLockSwitch"
                            Accessible.name: Strings.lockAppLock
                            value: vm.hasPin
                            onWanted: on => on ? screen.setUpPin(false) : disableDialog.open()
                        }
                    }
                    // Made anew each time the lock comes on, so the tiles ask again.
                    Loader {
                        width: parent.width
                        active: vm.hasPin
                        visible: active
                        sourceComponent: Column {
                            Divider {}
                            Tile {
                                objectName: "changePinTile"
                                icon: "vpn_key"
                                title: Strings.lockChangePin
                                subtitle: Strings.lockChangePinDesc
                                tappable: true
                                onTapped: screen.setUpPin(true)
                                Icon { name: "chevron_right"; size: 20; color: Theme.muted; anchors.verticalCenter: parent.verticalCenter }
                            }
                            Divider {}
                            Tile {
                                objectName: "biometricTile"
                                icon: "fingerprint"
                                title: Strings.lockBiometric
                                subtitle: unlockCheck.unavailable ? Strings.lockBiometricUnavailable : Strings.lockBiometricDesc
                                subtitleName: "biometricSubtitle"
                                LockBiometricCheck { id: unlockCheck; lock: App.lock; on: vm.biometricEnabled }
                                toggle: biometricSwitch
                                TileSwitch {
                                    id: biometricSwitch
                                    objectName: "biometricSwitch"
                                    Accessible.name: Strings.lockBiometric
                                    operable: unlockCheck.operable
                                    value: vm.biometricEnabled
                                    onWanted: on => vm.setBiometricEnabled(on)
                                }
                            }
                            Divider {}
                            Tile {
                                objectName: "policyTile"
                                icon: "timer"
                                title: Strings.lockPolicy
                                tappable: true
                                onTapped: policyPicker.open()
                                value: vm.policyLabel
                                AppText {
                                    objectName: "policyValue"
                                    text: vm.policyLabel
                                    muted: true
                                    wrapMode: Text.NoWrap
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Icon { name: "chevron_right"; size: 20; color: Theme.muted; anchors.verticalCenter: parent.verticalCenter }
                            }
                        }
                    }
                }
            }

            AppText {
                objectName: "noRecoveryNote"
                visible: vm.hasPin
                width: parent.width
                leftPadding: 4
                rightPadding: 4
                text: Strings.lockNoRecoveryWarning
                muted: true
                role: "bodySmall"
            }

            AppCard {
                width: parent.width
                padding: 0
                contentItem: Tile {
                    objectName: "connectBiometricTile"
                    icon: "lock_clock"
                    title: Strings.biometricConnectTitle
                    subtitle: connectCheck.unavailable ? Strings.lockBiometricUnavailable : Strings.biometricConnectDesc
                    subtitleName: "connectBiometricSubtitle"
                    LockBiometricCheck { id: connectCheck; lock: App.lock; on: vm.requireBiometricOnConnect }
                    toggle: connectBiometricSwitch
                    TileSwitch {
                        id: connectBiometricSwitch
                        objectName: "connectBiometricSwitch"
                        Accessible.name: Strings.biometricConnectTitle
                        operable: connectCheck.operable // on, it can always be turned off
                        value: vm.requireBiometricOnConnect
                        onWanted: on => vm.setRequireBiometricOnConnect(on)
                    }
                }
            }
        }
    }

    AppDialog {
        id: disableDialog
        objectName: "disableLockDialog"
        confirmKind: "text"
        title: Strings.lockDisableTitle
        message: Strings.lockDisableBody
        confirmText: Strings.lockDisableConfirm
        onAnswered: yes => { if (yes) vm.disableLock() }
    }

    BottomSheet {
        id: policyPicker
        objectName: "policyPicker"
        title: Strings.lockPolicy
        property int snapshot: 0
        onAboutToShow: snapshot = vm.policy

        AppText { width: parent.width; text: Strings.lockPolicy; role: "title"; bottomPadding: 8 }
        Repeater {
            model: vm.policyLabels
            delegate: RadioRow {
                required property int index
                required property string modelData
                objectName: "policyChoice" + index
                label: modelData
                checked: index === policyPicker.snapshot
                onChosen: { vm.choosePolicy(index); policyPicker.close() }
            }
        }
    }
}
