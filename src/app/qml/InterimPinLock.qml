import QtQuick
import Naveth.App
import Naveth.Widgets

// A plain PIN entry that the gate shows while locked, until the full PIN screen is part of the client.
Rectangle {
    objectName: "pinLockScreen"
    color: Theme.scaffold

    InterimGateActions { id: actions }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 320)
        spacing: 16
        LogoMark { width: 48; height: 48; color: Theme.primary; anchors.horizontalCenter: parent.horizontalCenter }
        AppText {
            width: parent.width
            text: Strings.lockEnterPin
            role: "title"
            horizontalAlignment: Text.AlignHCenter
        }
        AppTextField {
            id: pin
            objectName: "pinField"
            width: parent.width
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhDigitsOnly
            maximumLength: 6
            horizontalAlignment: TextInput.AlignHCenter
            onAccepted: actions.unlock(text)
        }
        AppText {
            width: parent.width
            visible: actions.error !== ""
            text: Strings.lockWrongPin
            color: Theme.error
            horizontalAlignment: Text.AlignHCenter
        }
        AppButton {
            objectName: "pinSubmit"
            width: parent.width
            text: Strings.lockUnlockReason
            busy: actions.busy
            onClicked: actions.unlock(pin.text)
        }
    }
}
