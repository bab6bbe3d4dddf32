import QtQuick
import QtQuick.Templates as T
import Naveth.Widgets
import Naveth.Screens

// The e-mail and password to link, checked only on "Link"; it closes with them (the e-mail trimmed)
// when both are valid and stays open with the field errors otherwise.
T.Dialog {
    id: dialog
    property AuthMethodsScreenModel model: null
    property string emailError: ""
    property string passwordError: ""
    signal submitted(string email, string password)

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: parent ? Math.min(parent.width - 48, 420) : 360
    // The templates give a popup no size of its own: header, content and footer stacked.
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: 24
    topPadding: 12
    title: Strings.amLinkEmailTitle

    function start() {
        email.text = ""
        password.text = ""
        password.shown = false
        emailError = ""
        passwordError = ""
        open()
        email.forceActiveFocus()
    }

    function submit() {
        emailError = model.emailError(email.text)
        passwordError = model.passwordError(password.text)
        if (emailError !== "" || passwordError !== "") return
        const result = [email.text.trim(), password.text]
        close()
        submitted(result[0], result[1])
    }

    // The texts go with the dialog: nothing typed is kept once it is closed.
    onOpened: Overlays.opened(dialog)
    onClosed: { Overlays.closed(dialog); email.text = ""; password.text = "" }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle { radius: 20; color: Theme.surface; border.width: Theme.dark ? 1 : 0; border.color: Theme.outlineVariant }

    header: AppText {
        text: dialog.title
        role: "title"
        leftPadding: 24
        rightPadding: 24
        topPadding: 22
    }

    contentItem: Column {
        spacing: 8
        AppTextField {
            id: email
            objectName: "linkEmailField"
            width: parent.width
            label: Strings.amEmailLabel
            errorText: dialog.emailError
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onAccepted: password.forceActiveFocus()
        }
        AppText { width: parent.width; objectName: "linkEmailError"; visible: text !== ""; text: dialog.emailError; color: Theme.error; Accessible.role: Accessible.AlertMessage; role: "bodySmall"; leftPadding: 14; rightPadding: 14 }
        PasswordField {
            id: password
            objectName: "linkPasswordField"
            width: parent.width
            label: Strings.amPasswordLabel
            errorText: dialog.passwordError
            onAccepted: dialog.submit()
        }
        AppText { width: parent.width; objectName: "linkPasswordError"; visible: text !== ""; text: dialog.passwordError; color: Theme.error; Accessible.role: Accessible.AlertMessage; role: "bodySmall"; leftPadding: 14; rightPadding: 14 }
    }

    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        rightPadding: 16
        leftPadding: 16
        bottomPadding: 16
        AppButton {
            objectName: "linkEmailSubmit"
            text: Strings.amLink
            onClicked: dialog.submit()
        }
        AppButton {
            objectName: "linkEmailCancel"
            kind: "text"
            text: Strings.cancel
            onClicked: dialog.close()
        }
    }
}
