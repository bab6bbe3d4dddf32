import QtQuick
import Naveth.App
import Naveth.Widgets

// A plain e-mail sign-in that the gate shows until the full sign-in screen is part of the client.
Rectangle {
    id: root
    objectName: "loginScreen"
    color: Theme.scaffold

    InterimGateActions { id: actions }

    AppCard {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 400)
        padding: 24
        contentItem: Column {
            spacing: 14
            Row {
                spacing: 10
                LogoMark { width: 34; height: 34; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                AppText { text: App.title; role: "title"; anchors.verticalCenter: parent.verticalCenter }
            }
            AppTextField {
                id: email
                objectName: "loginEmail"
                width: parent.width
                label: "Email"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            }
            AppTextField {
                id: password
                objectName: "loginPassword"
                width: parent.width
                label: "Password"
                echoMode: TextInput.Password
                onAccepted: submit.clicked()
            }
            AppText {
                objectName: "loginError"
                width: parent.width
                visible: actions.error !== ""
                text: actions.error !== "" ? (Strings.localeName, Strings.errLoginFailedGeneric(actions.error)) : ""
                color: Theme.error
            }
            AppButton {
                id: submit
                objectName: "loginSubmit"
                width: parent.width
                text: Strings.tabSignIn
                busy: actions.busy
                onClicked: actions.signIn(email.text, password.text)
            }
        }
    }
}
