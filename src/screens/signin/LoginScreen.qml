import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The signed-out home: Sign in and Sign up by e-mail, and the other ways to get in. Both forms, once
// made, live as long as the screen, so what was typed in one tab is still there after a visit to the
// other; the sign-up form is made the first time its tab shows.
Rectangle {
    id: screen
    objectName: "loginScreen"
    color: Theme.scaffold

    LoginScreenModel {
        id: loginModel
        objectName: "loginScreenModel"
        account: App.account
        onMessage: text => Overlays.showMessage(text)
    }
    Component.onCompleted: Qt.callLater(loginModel.shown)

    function push(file) { Overlays.push(Qt.resolvedUrl(file), {}) }
    function submitSignIn() { if (!loginModel.busy) loginModel.submitSignIn(signInEmail.text, signInPassword.text) }
    function submitSignUp() { if (!loginModel.busy && signUp.item) signUp.item.submit() }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 64
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: Math.min(parent.width - 32, 400)
            x: (parent.width - width) / 2
            y: Math.max(32, (screen.height - implicitHeight) / 2)
            spacing: 20

            // Hero
            Column {
                width: parent.width
                spacing: 12
                LogoMark { width: 88; height: 88; color: Theme.primary; anchors.horizontalCenter: parent.horizontalCenter }
                AppText {
                    objectName: "loginBrandName"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    role: "title"
                    font.pixelSize: 28
                    text: App.brand && App.brand.name ? App.brand.name : App.title
                }
            }

            // The last sign-out left something of the account stored: the next start removes it.
            LoginScreenErrorBanner {
                objectName: "signOutUnfinished"
                width: parent.width
                message: App.account.signOutUnfinished ? Strings.signOutNotFinished : ""
            }

            AppCard {
                width: parent.width
                padding: 20
                contentItem: Column {
                    spacing: 16

                    SegmentedControl {
                        objectName: "loginTabs"
                        width: parent.width
                        model: [Strings.tabSignIn, Strings.tabSignUp]
                        currentIndex: loginModel.tab
                        onActivated: index => loginModel.selectTab(index)
                    }

                    // ---- Sign in
                    Column {
                        objectName: "signInForm"
                        width: parent.width
                        spacing: 12
                        visible: loginModel.tab === 0

                        AppTextField {
                            id: signInEmail
                            objectName: "login-email"
                            width: parent.width
                            label: "Email"
                            // The room for the @ icon at the start edge, which mirrors in right-to-left.
                            leftPadding: LayoutMirroring.enabled ? 14 : 44
                            rightPadding: LayoutMirroring.enabled ? 44 : 14
                            errorText: loginModel.signInEmailError
                            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                            onAccepted: signInPassword.forceActiveFocus()
                            Icon { objectName: "login-email-icon"; name: "alternate_email"; size: 20; color: Theme.muted; anchors.left: parent.left; anchors.leftMargin: 14; anchors.verticalCenter: parent.verticalCenter }
                        }
                        AppText { width: parent.width; objectName: "login-email-error"; visible: text !== ""; text: loginModel.signInEmailError; color: Theme.error; Accessible.role: Accessible.AlertMessage; role: "bodySmall"; leftPadding: 14; rightPadding: 14 }
                        PasswordField {
                            id: signInPassword
                            objectName: "login-password"
                            width: parent.width
                            label: "Password"
                            errorText: loginModel.signInPasswordError
                            onAccepted: screen.submitSignIn()
                        }
                        AppText { width: parent.width; objectName: "login-password-error"; visible: text !== ""; text: loginModel.signInPasswordError; color: Theme.error; Accessible.role: Accessible.AlertMessage; role: "bodySmall"; leftPadding: 14; rightPadding: 14 }
                        LoginScreenErrorBanner { objectName: "login-error"; width: parent.width; message: loginModel.errorText }
                        LoginScreenPrimaryButton {
                            objectName: "login-submit"
                            width: parent.width
                            text: Strings.lgSignIn
                            busy: loginModel.busy
                            onClicked: screen.submitSignIn()
                        }
                        LoginScreenDivider { width: parent.width; label: Strings.lgOtherWays }
                        LoginScreenMethodRow {
                            width: parent.width
                            active: !loginModel.busy
                            methods: [
                                { key: "login-method-qr", icon: "qr_code_2", label: "QR" },
                                { key: "login-method-passphrase", icon: "vpn_key", label: Strings.lgPassphrase }
                            ]
                            onChosen: key => screen.push(key === "login-method-qr" ? "QrLoginDisplayScreen.qml" : "PassphraseLoginScreen.qml")
                        }
                    }

                    // ---- Sign up: made the first time its tab shows, then kept with what was typed.
                    Loader {
                        id: signUp
                        width: parent.width
                        visible: loginModel.tab === 1
                        active: loginModel.tab === 1
                        onLoaded: active = true
                        sourceComponent: Column {
                            objectName: "signUpForm"
                            width: parent.width
                            spacing: 12
                            function submit() { loginModel.submitSignUp(signUpEmail.text, signUpPassword.text, referral.text) }

                            AppTextField {
                                id: signUpEmail
                                objectName: "signup-email"
                                width: parent.width
                                label: "Email"
                                leftPadding: LayoutMirroring.enabled ? 14 : 44
                                rightPadding: LayoutMirroring.enabled ? 44 : 14
                                errorText: loginModel.signUpEmailError
                                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                                onAccepted: signUpPassword.forceActiveFocus()
                                Icon { objectName: "signup-email-icon"; name: "alternate_email"; size: 20; color: Theme.muted; anchors.left: parent.left; anchors.leftMargin: 14; anchors.verticalCenter: parent.verticalCenter }
                            }
                            AppText { width: parent.width; objectName: "signup-email-error"; visible: text !== ""; text: loginModel.signUpEmailError; color: Theme.error; Accessible.role: Accessible.AlertMessage; role: "bodySmall"; leftPadding: 14; rightPadding: 14 }
                            PasswordField {
                                id: signUpPassword
                                objectName: "signup-password"
                                width: parent.width
                                label: "Password"
                                errorText: loginModel.signUpPasswordError
                                onAccepted: screen.submitSignUp()
                            }
                            AppText { objectName: "signup-password-error"; visible: text !== ""; text: loginModel.signUpPasswordError; color: Theme.error; Accessible.role: Accessible.AlertMessage; role: "bodySmall"; leftPadding: 14; rightPadding: 14; width: parent.width }
                            ReferralCodeField {
                                id: referral
                                objectName: "signupReferral"
                                width: parent.width
                                enabled: !loginModel.busy
                                errorText: loginModel.signUpReferralError
                            }
                            LoginScreenErrorBanner { objectName: "signup-error"; width: parent.width; message: loginModel.errorText }
                            LoginScreenPrimaryButton {
                                objectName: "signup-submit"
                                width: parent.width
                                text: Strings.signUpEmailButton
                                busy: loginModel.busy
                                onClicked: screen.submitSignUp()
                            }
                            LoginScreenDivider { width: parent.width; label: Strings.signUpDividerOr }
                            LoginScreenMethodRow {
                                width: parent.width
                                active: !loginModel.busy
                                methods: (loginModel.googleOffered ? [{ key: "signup-method-google", icon: "account_circle", label: "Google" }] : [])
                                         .concat([{ key: "signup-method-passphrase", icon: "vpn_key", label: Strings.lgPassphrase }])
                                onChosen: key => {
                                    if (key === "signup-method-google") loginModel.signInWithGoogle(referral.text)
                                    else screen.push("PassphraseSignupScreen.qml")
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
