import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// An anonymous account: the intro with Generate, then the one showing of the new account number and
// passphrase. While "I have saved" is unchecked, leaving asks first.
Rectangle {
    id: page
    objectName: "passphraseSignupScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: page.leave()
    Component.onCompleted: forceActiveFocus()

    PassphraseSignupScreenModel {
        id: model
        objectName: "passphraseSignupModel"
        account: App.account
        onMessage: text => Overlays.showMessage(text)
    }

    function leave() {
        if (model.leaveNeedsConfirmation) { leaveDialog.open(); return }
        model.release()
        Overlays.pop()
    }

    AppDialog {
        id: leaveDialog
        objectName: "passphraseLeaveDialog"
        title: Strings.psuSaveHeadline
        message: Strings.psuSaveSubtitle
        confirmText: Strings.close
        destructive: true
        onAnswered: yes => { if (yes) { model.release(); Overlays.pop() } }
    }

    PassphrasePageHeader {
        id: header
        x: 8
        y: 8
        title: Strings.psuAppBarTitle
        backName: "passphraseSignupBack"
        onBack: page.leave()
    }

    Flickable {
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        contentWidth: width
        contentHeight: (model.hasResult ? disclosure.implicitHeight : intro.implicitHeight) + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        // ---- Intro
        Column {
            id: intro
            objectName: "passphraseSignupIntro"
            visible: !model.hasResult
            width: Math.min(parent.width - 32, 480)
            x: (parent.width - width) / 2
            y: 24
            spacing: 14

            Icon { name: "shield"; size: 64; color: Theme.primary; anchors.horizontalCenter: parent.horizontalCenter }
            AppText { width: parent.width; horizontalAlignment: Text.AlignHCenter; role: "title"; text: Strings.psuIntroTitle }
            AppText { width: parent.width; horizontalAlignment: Text.AlignHCenter; muted: true; text: Strings.psuIntroBody }
            Rectangle {
                width: parent.width
                height: warning.implicitHeight + 24
                radius: 12
                color: Theme.alpha(Theme.error, 0.12)
                Row {
                    id: warning
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 10
                    Icon { name: "warning"; size: 22; color: Theme.error }
                    AppText { width: parent.width - 32; text: Strings.psuIntroWarning }
                }
            }
            ReferralCodeField {
                id: referral
                objectName: "signupReferral"
                width: parent.width
                enabled: !model.busy
                errorText: model.referralError
            }
            AppText {
                objectName: "passphrase-signup-error"
                width: parent.width
                visible: text !== ""
                horizontalAlignment: Text.AlignHCenter
                text: model.errorText
                color: Theme.error
            }
            AppButton {
                objectName: "passphrase-signup-generate"
                width: parent.width
                height: 52
                text: Strings.psuGenerate
                busy: model.busy
                onClicked: model.generate(referral.text)
            }
        }

        // ---- Disclosure
        Column {
            id: disclosure
            objectName: "passphraseDisclosure"
            visible: model.hasResult
            width: Math.min(parent.width - 32, 480)
            x: (parent.width - width) / 2
            y: 24
            spacing: 14

            AppText { width: parent.width; horizontalAlignment: Text.AlignHCenter; role: "title"; color: Theme.error; text: Strings.psuSaveHeadline }
            AppText { width: parent.width; horizontalAlignment: Text.AlignHCenter; muted: true; text: Strings.psuSaveSubtitle }
            PassphraseCredentialCard {
                width: parent.width
                objectName: "passphrase-account-number"
                label: Strings.psuAccountNumber
                value: model.accountNumber
                onCopyRequested: model.copy(value)
            }
            PassphraseCredentialCard {
                width: parent.width
                objectName: "passphrase-passphrase"
                label: Strings.psuPassphrase
                value: model.passphrase
                onCopyRequested: model.copy(value)
            }
            Row {
                width: parent.width
                spacing: 10
                AppButton {
                    objectName: "passphrase-copy-both"
                    width: (parent.width - parent.spacing) / 2
                    kind: "outlined"
                    iconName: "content_copy"
                    text: Strings.passphraseCopyBoth
                    onClicked: model.copyBoth()
                }
                AppButton {
                    objectName: "passphrase-save-file"
                    width: (parent.width - parent.spacing) / 2
                    kind: "outlined"
                    iconName: "file_download"
                    text: Strings.passphraseDownload
                    onClicked: model.saveFile()
                }
            }
            CheckBox {
                objectName: "passphrase-saved"
                width: parent.width
                checked: model.savedConfirmed
                onToggled: model.savedConfirmed = checked
                contentItem: AppText {
                    leftPadding: parent.indicator.width + parent.spacing
                    text: Strings.psuSavedCheckbox
                    verticalAlignment: Text.AlignVCenter
                }
            }
            AppButton {
                objectName: "passphrase-continue"
                width: parent.width
                height: 52
                text: Strings.psuContinue
                enabled: model.savedConfirmed
                onClicked: { model.release(); Overlays.pop() }
            }
        }
    }
}
