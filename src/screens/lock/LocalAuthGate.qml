import QtQuick
import QtQuick.Templates as T
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The local check before a sensitive action, shown over the calling page: `showLocalAuthGate(reason)`
// runs it and `answered(passed)` gives its one answer. Without an app lock it only warns; with one it asks the
// system's verification (when biometric unlock is on) and then the PIN.
Item {
    id: gate
    signal answered(bool passed)
    function showLocalAuthGate(reason) { model.start(reason) }

    LocalAuthGateModel {
        id: model
        objectName: "localAuthGateModel"
        lock: App.lock
        onFinished: passed => gate.answered(passed)
        onPinRejected: pinField.text = ""
        onStageChanged: {
            if (stage === LocalAuthGateModel.Warning) warning.open()
            if (stage === LocalAuthGateModel.Pin) { pinField.text = ""; pinDialog.open() }
            if (stage !== LocalAuthGateModel.Pin && pinDialog.opened) pinDialog.close()
        }
    }

    AppDialog {
        id: warning
        objectName: "localAuthWarning"
        title: Strings.localAuthNoLockTitle
        message: Strings.localAuthNoLockBody
        confirmText: Strings.localAuthContinue
        onAnswered: yes => model.answerWarning(yes)
    }

    T.Dialog {
        id: pinDialog
        objectName: "localAuthPinDialog"
        parent: T.Overlay.overlay
        modal: true
        focus: true
        closePolicy: T.Popup.NoAutoClose
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        width: parent ? Math.min(parent.width - 48, 380) : 340
        padding: 24
        topPadding: 20
        onOpened: { Overlays.opened(pinDialog); pinField.forceActiveFocus() }
        onClosed: Overlays.closed(pinDialog)
        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        background: Rectangle { radius: 20; color: Theme.surface; border.width: Theme.dark ? 1 : 0; border.color: Theme.outlineVariant }

        header: AppText {
            text: Strings.lockEnterPin
            role: "title"
            leftPadding: 24
            rightPadding: 24
            topPadding: 22
        }

        contentItem: Column {
            spacing: 6
            AppTextField {
                id: pinField
                objectName: "localAuthPin"
                width: parent.width
                label: Strings.lockEnterPin
                echoMode: TextInput.Password
                passwordCharacter: "•"
                maximumLength: 6
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
                inputMethodHints: Qt.ImhDigitsOnly
                errorText: model.pinError
                onAccepted: model.submitPin(text)
            }
            AppText {
                objectName: "localAuthPinError"
                visible: text !== ""
                width: parent.width
                text: model.pinError
                color: Theme.error
                Accessible.role: Accessible.AlertMessage
                role: "bodySmall"
                leftPadding: 14
            }
        }

        footer: Row {
            layoutDirection: Qt.RightToLeft
            spacing: 8
            rightPadding: 16
            leftPadding: 16
            bottomPadding: 16
            AppButton {
                objectName: "localAuthPinNext"
                text: Strings.lockPinSetNext
                busy: model.pinBusy
                onClicked: model.submitPin(pinField.text)
            }
            AppButton {
                objectName: "localAuthPinCancel"
                kind: "text"
                text: Strings.cancel
                enabled: !model.pinBusy
                onClicked: model.cancelPin()
            }
        }
    }
}
