import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The full-window PIN pad the gate shows while the application is locked. Digits come from its own
// keys and from the keyboard's digit keys (Backspace deletes); it never navigates by itself.
Rectangle {
    id: screen
    objectName: "pinLockScreen"
    color: Theme.scaffold

    PinLockScreenModel {
        id: vm
        objectName: "pinLockModel"
        lock: App.lock
        account: App.account
        tunnel: App.tunnel
    }
    // The one automatic verification, once the screen has been drawn.
    Component.onCompleted: Qt.callLater(vm.attemptBiometricOnce)
    // How many digits are in, heard as each comes or goes; never which.
    readonly property int heardDigits: vm.digitCount
    onHeardDigitsChanged: Announcer.say(vm.countText)

    // A digit typed with the focus elsewhere on the screen goes to the masked field, the focus with it:
    // a screen reader echoes what is typed on a button, never in a password field.
    property Item initialFocus: entry
    // Back navigation does nothing while locked.
    focus: true
    Keys.onPressed: event => {
        if (!entry.activeFocus && vm.pressKey(event.key)) {
            event.accepted = true
            entry.forceActiveFocus(Qt.OtherFocusReason)
        }
    }
    Keys.onEscapePressed: event => event.accepted = true
    Keys.onBackPressed: event => event.accepted = true

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 320)
        height: parent.height
        // Flexible space above the icon and above the keypad.
        readonly property real gap: Math.max(16, (height - top.height - keypad.height - forgot.height) / 2)

        Item { width: 1; height: column.gap }
        Column {
            id: top
            width: parent.width
            spacing: 14
            Icon { name: "lock_outline"; size: 56; color: Theme.textOnSurfaceVariant; anchors.horizontalCenter: parent.horizontalCenter }
            AppText {
                width: parent.width
                text: Strings.lockEnterPin
                role: "titleLarge"
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
            }
            Item {
                width: parent.width
                height: 20
                // What a screen reader meets while typing the PIN: a hidden field that holds a mask
                    // of the count, never a digit, so that no typed key is echoed aloud. Not drawn.
                    TextInput {
                        id: entry
                        objectName: "pinEntry"
                        anchors.fill: dots
                        readOnly: true
                        echoMode: TextInput.Password
                        text: "\u2022".repeat(vm.digitCount)
                        color: "transparent"
                        selectionColor: "transparent"
                        cursorDelegate: Item {}
                        activeFocusOnTab: true
                        // The focus starts here: the reader hears why the window asks for a PIN.
                        Accessible.name: Strings.lockLockedNotice
                        property string accessibleDescription: [vm.countText, vm.error].filter(t => t !== "").join(" — ")
                        Keys.onPressed: event => event.accepted = vm.pressKey(event.key)
                        FocusRing { shown: entry.activeFocus; radius: 10 }
                    }
                Row {
                    id: dots
                    objectName: "pinDots"
                    Accessible.role: Accessible.Indicator
                    Accessible.name: Strings.lockEnterPin
                    Accessible.description: vm.error
                    spacing: 14
                    // Always six dots, whatever the length of the stored PIN.
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.horizontalCenterOffset: vm.shaking ? 8 : 0
                    Behavior on anchors.horizontalCenterOffset { NumberAnimation { duration: 100 } }
                    Repeater {
                        model: 6
                        delegate: Rectangle {
                            required property int index
                            objectName: "pinDot" + index
                            readonly property bool filled: index < vm.digitCount
                            width: 16
                            height: 16
                            radius: 8
                            border.width: 2
                            border.color: filled ? Theme.primary : Theme.outline
                            color: filled ? Theme.primary : "transparent"
                            Behavior on color { ColorAnimation { duration: 120 } }
                        }
                    }
                }
            }
            // Fixed height, so the keypad stays put when the message comes and goes.
            Item {
                width: parent.width
                height: 22
                // The message comes into view with its holder, as the sign-in error does: a screen
                // reader is told of an alert that is shown, not of one whose text changes.
                Item {
                    anchors.fill: parent
                    visible: vm.error !== ""
                    AppText {
                        objectName: "pinError"
                        anchors.fill: parent
                        text: vm.error
                        color: Theme.error
                        Accessible.role: Accessible.AlertMessage
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.NoWrap
                        elide: Text.ElideRight
                    }
                }
            }
        }
        Item { width: 1; height: column.gap }
        Grid {
            id: keypad
            objectName: "pinKeypad"
            columns: 3
            spacing: 16
            anchors.horizontalCenter: parent.horizontalCenter
            // Grid lays out left to right even when mirrored, as keypads do.
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
            Repeater {
                id: keys
                model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "bio", "0", "back"]
                delegate: TapSurface {
                    id: key
                    required property string modelData
                    readonly property bool digit: modelData !== "bio" && modelData !== "back"
                    readonly property bool typed: modelData !== "bio"
                    // The slot of a missing fingerprint key stays empty: not drawn, not focused, not read.
                    enabled: modelData !== "bio" || vm.biometricEnabled
                    objectName: digit ? "pinKey" + modelData : modelData === "bio" ? "pinKeyBiometric" : "pinKeyBackspace"
                    width: 72
                    height: 72
                    radius: width / 2
                    Accessible.name: digit ? modelData : modelData === "bio" ? Strings.lockBiometric : Strings.lockBackspace
                    Accessible.ignored: !enabled
                    // The digits and Backspace are for the pointer (and a reader's own press) only: a
                    // reader echoes a key typed on a button before the client can move the focus, so
                    // the keyboard never rests on one; its own keys type into the masked field.
                    activeFocusOnTab: !typed
                    Accessible.focusable: !typed
                    onTapped: {
                        if (digit) vm.typeDigit(parseInt(modelData))
                        else if (modelData === "back") vm.backspace()
                        else vm.verifyWithBiometric()
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        visible: key.enabled
                        color: key.pressed ? Theme.alpha(Theme.primary, 0.18)
                             : key.digit ? Theme.alpha(Theme.textOnSurface, 0.06) : "transparent"
                        AppText {
                            anchors.centerIn: parent
                            visible: key.digit
                            text: key.modelData
                            font.pixelSize: 26
                            font.weight: Font.Medium
                        }
                        Icon {
                            anchors.centerIn: parent
                            visible: !key.digit
                            name: key.modelData === "bio" ? "fingerprint" : "backspace"
                            size: 26
                            color: Theme.textOnSurfaceVariant
                        }
                    }
                }
            }
        }
        // The store could not be read: Retry asks it to unlock, and the next PIN is checked afresh.
        AppButton {
            objectName: "pinStoreRetry"
            kind: "tonal"
            visible: vm.storeUnreadable
            text: Strings.retry
            anchors.horizontalCenter: parent.horizontalCenter
            onClicked: vm.retryStore()
        }
        AppButton {
            id: forgot
            objectName: "pinForgot"
            kind: "text"
            text: Strings.lockForgotPin
            anchors.horizontalCenter: parent.horizontalCenter
            onClicked: forgotDialog.open()
        }
    }

    AppDialog {
        id: forgotDialog
        objectName: "pinForgotDialog"
        confirmKind: "tonal"
        title: Strings.lockForgotPinTitle
        message: Strings.lockForgotPinBody
        confirmText: Strings.lockForgotPinConfirm
        onAnswered: yes => { if (yes) vm.signOutAndReset() }
    }
}
