import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// Sign-in with an account number and a passphrase; closes itself once signed in.
Rectangle {
    id: page
    objectName: "passphraseLoginScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    Component.onCompleted: forceActiveFocus()

    PassphraseLoginScreenModel {
        id: pageModel
        objectName: "passphraseLoginModel"
        account: App.account
        onSignedIn: Overlays.pop()
    }

    function submit() { if (!pageModel.busy) pageModel.submit(number.text, passphrase.text) }

    PageHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.pliTitle
        backName: "passphraseLoginBack"
        onBack: Overlays.pop()
    }

    Flickable {
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: Math.min(parent.width - 32, 480)
            x: (parent.width - width) / 2
            y: 24
            spacing: 12

            AppText { width: parent.width; horizontalAlignment: Text.AlignHCenter; muted: true; text: Strings.pliIntro }
            AppTextField {
                id: number
                objectName: "passphrase-login-number"
                width: parent.width
                label: Strings.pliAccountNumber
                placeholderText: "K7M3-X9YA"
                errorText: pageModel.accountNumberError
                inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText
                onTextEdited: {
                    const shown = pageModel.formatAccountNumber(text)
                    if (shown !== text) text = shown
                    cursorPosition = text.length
                }
                onAccepted: passphrase.forceActiveFocus()
            }
            AppText { width: parent.width; objectName: "passphrase-login-number-error"; visible: text !== ""; text: pageModel.accountNumberError; color: Theme.error; Accessible.role: Accessible.AlertMessage; role: "bodySmall"; leftPadding: 14; rightPadding: 14 }
            PasswordField {
                id: passphrase
                objectName: "passphrase-login-passphrase"
                width: parent.width
                label: Strings.pliPassphrase
                startIcon: "vpn_key"
                placeholderText: "word-word-word-word-word"
                errorText: pageModel.passphraseError
                onAccepted: page.submit()
            }
            AppText { width: parent.width; objectName: "passphrase-login-passphrase-error"; visible: text !== ""; text: pageModel.passphraseError; color: Theme.error; Accessible.role: Accessible.AlertMessage; role: "bodySmall"; leftPadding: 14; rightPadding: 14 }
            AppText {
                objectName: "passphrase-login-error"
                width: parent.width
                visible: text !== ""
                horizontalAlignment: Text.AlignHCenter
                text: pageModel.errorText
                color: Theme.error
                Accessible.role: Accessible.AlertMessage
            }
            AppButton {
                objectName: "passphrase-login-submit"
                width: parent.width
                height: 52
                text: Strings.pliSignIn
                busy: pageModel.busy
                onClicked: page.submit()
            }
        }
    }
}
