import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The PIN entry page of the app-lock settings: the PIN, then the same again. It says `finished`
// with the PIN once both agree, and leaves; leaving by the back arrow gives no PIN.
Rectangle {
    id: page
    objectName: "pinSetupScreen"
    color: Theme.scaffold
    signal finished(string pin)
    // The digits go into the field from the start.
    property Item initialFocus: field
    // The field holds the focus; Escape reaches the page from it.
    Keys.onEscapePressed: Overlays.pop()

    PinSetupModel { id: setup; objectName: "pinSetupModel" }

    function submit() {
        if (setup.step === 0) {
            if (setup.next(field.text)) {
                field.text = ""
                // The confirmation is typed into the field, wherever "Next" was pressed from.
                field.forceActiveFocus()
            }
        } else if (setup.confirm(field.text)) {
            page.finished(setup.pin())
            Overlays.pop()
        } else {
            field.text = ""
        }
    }

    PageHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: setup.step === 0 ? Strings.lockPinSetTitle : Strings.lockPinConfirmTitle
        backName: "pinSetupBack"
        onBack: Overlays.pop()
    }

    Column {
        anchors.top: header.bottom
        anchors.topMargin: 32
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 48, 360)
        spacing: 18

        Icon { name: "lock_outline"; size: 64; color: Theme.primary; anchors.horizontalCenter: parent.horizontalCenter }
        AppText {
            id: hint
            objectName: "pinSetupHint"
            width: parent.width
            text: setup.step === 0 ? Strings.lockPinSetHint : Strings.lockPinConfirmHint
            horizontalAlignment: Text.AlignHCenter
            muted: true
        }
        AppTextField {
            id: field
            objectName: "pinSetupField"
            width: parent.width
            placeholderText: "••••"
            echoMode: TextInput.Password
            passwordCharacter: "•"
            maximumLength: 6
            inputMethodHints: Qt.ImhDigitsOnly
            horizontalAlignment: TextInput.AlignHCenter
            font.pixelSize: 32
            errorText: setup.error
            // Named by the page's title and the line above it; the hint is only the mask.
            Accessible.name: header.title
            accessibleDescription: [header.title, hint.text, setup.error].filter(t => t !== "").join(" — ")
            focus: true
            onAccepted: page.submit()
        }
        AppText {
            objectName: "pinSetupError"
            width: parent.width
            visible: text !== ""
            text: setup.error
            color: Theme.error
            Accessible.role: Accessible.AlertMessage
            horizontalAlignment: Text.AlignHCenter
        }
        AppButton {
            objectName: "pinSetupSubmit"
            width: parent.width
            text: setup.step === 0 ? Strings.lockPinSetNext : Strings.save
            onClicked: page.submit()
        }
    }
}
