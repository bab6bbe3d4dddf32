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
        id: pageModel
        objectName: "passphraseSignupModel"
        account: App.account
        onMessage: text => Overlays.showMessage(text)
    }

    function leave() {
        if (pageModel.leaveNeedsConfirmation) { leaveDialog.open(); return }
        pageModel.release()
        Overlays.pop()
    }

    AppDialog {
        id: leaveDialog
        objectName: "passphraseLeaveDialog"
        title: Strings.psuSaveHeadline
        message: Strings.psuSaveSubtitle
        confirmText: Strings.close
        destructive: true
        onAnswered: yes => { if (yes) { pageModel.release(); Overlays.pop() } }
    }

    PageHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.psuAppBarTitle
        backName: "passphraseSignupBack"
        onBack: page.leave()
    }

    Flickable {
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        contentWidth: width
        contentHeight: (pageModel.hasResult ? disclosure.implicitHeight : intro.implicitHeight) + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        // ---- Intro
        Column {
            id: intro
            objectName: "passphraseSignupIntro"
            visible: !pageModel.hasResult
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
                // No error container in the palettes: the error colour at 40 % stands in.
                color: Theme.alpha(Theme.error, 0.4)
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
                enabled: !pageModel.busy
                errorText: pageModel.referralError
            }
            AppText {
                objectName: "passphrase-signup-error"
                width: parent.width
                visible: text !== ""
                horizontalAlignment: Text.AlignHCenter
                text: pageModel.errorText
                color: Theme.error
                Accessible.role: Accessible.AlertMessage
            }
            AppButton {
                objectName: "passphrase-signup-generate"
                width: parent.width
                height: 52
                text: Strings.psuGenerate
                busy: pageModel.busy
                onClicked: pageModel.generate(referral.text)
            }
        }

        // ---- Disclosure: heard once as it appears, where the focus may not have gone.
        Column {
            id: disclosure
            objectName: "passphraseDisclosure"
            visible: pageModel.hasResult
            onVisibleChanged: if (visible) {
                for (const text of [Strings.psuSaveHeadline, Strings.psuAccountNumber, pageModel.accountNumber,
                                    Strings.psuPassphrase, pageModel.passphrase])
                    Announcer.say(text)
            }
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
                value: pageModel.accountNumber
                onCopyRequested: pageModel.copy(value)
            }
            PassphraseCredentialCard {
                width: parent.width
                objectName: "passphrase-passphrase"
                label: Strings.psuPassphrase
                value: pageModel.passphrase
                onCopyRequested: pageModel.copy(value)
            }
            // Side by side while both labels fit half the width, else one above the other.
            Grid {
                id: saveButtons
                readonly property real half: (width - columnSpacing) / 2
                readonly property bool sideBySide: Math.max(copyBoth.implicitWidth, saveFile.implicitWidth) <= half
                width: parent.width
                columns: sideBySide ? 2 : 1
                columnSpacing: 10
                rowSpacing: 10
                AppButton {
                    id: copyBoth
                    objectName: "passphrase-copy-both"
                    width: saveButtons.sideBySide ? saveButtons.half : saveButtons.width
                    kind: "outlined"
                    iconName: "content_copy"
                    text: Strings.passphraseCopyBoth
                    onClicked: pageModel.copyBoth()
                }
                AppButton {
                    id: saveFile
                    objectName: "passphrase-save-file"
                    width: saveButtons.sideBySide ? saveButtons.half : saveButtons.width
                    kind: "outlined"
                    iconName: "file_download"
                    text: Strings.passphraseDownload
                    onClicked: pageModel.saveFile()
                }
            }
            CheckBox {
                objectName: "passphrase-saved"
                width: parent.width
                // The style puts the box at the start of the line only for a box with a text.
                text: Strings.psuSavedCheckbox
                checked: pageModel.savedConfirmed
                onToggled: pageModel.savedConfirmed = checked
                contentItem: AppText {
                    leftPadding: parent.indicator && !parent.mirrored ? parent.indicator.width + parent.spacing : 0
                    rightPadding: parent.indicator && parent.mirrored ? parent.indicator.width + parent.spacing : 0
                    text: parent.text
                    verticalAlignment: Text.AlignVCenter
                }
            }
            AppButton {
                objectName: "passphrase-continue"
                width: parent.width
                height: 52
                text: Strings.psuContinue
                enabled: pageModel.savedConfirmed
                onClicked: { pageModel.release(); Overlays.pop() }
            }
        }
    }
}
