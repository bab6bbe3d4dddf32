import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The account's ways of signing in: a passphrase and an e-mail with a password, each linked or
// deleted here, and Google, shown as a status only.
Rectangle {
    id: page
    objectName: "authMethodsScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    Component.onCompleted: { forceActiveFocus(); methods.resumeDisclosure() }

    AuthMethodsScreenModel {
        id: methods
        objectName: "authMethodsModel"
        accountData: App.accountData
        account: App.account
        onPassphraseCreated: (passphrase) => disclosure.show(passphrase)
    }

    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: Theme.outlineVariant
    }

    // One method: icon, title, optional subtitle and a Link or Delete button.
    component MethodTile: Item {
        id: tile
        property string iconName: ""
        property string title: ""
        property string subtitle: ""
        property bool linked: false
        property bool busy: false
        signal attach()
        signal detach()
        width: parent ? parent.width : 0
        implicitHeight: Math.max(60, tileTexts.implicitHeight + 24)
        Icon {
            id: tileIcon
            name: tile.iconName
            size: 22
            color: Theme.muted
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
        }
        Column {
            id: tileTexts
            anchors { left: tileIcon.right; leftMargin: 16; right: tileButton.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
            spacing: 2
            AppText { width: parent.width; text: tile.title; role: "label" }
            AppText {
                objectName: tile.objectName + "-subtitle"
                width: parent.width
                text: tile.subtitle
                visible: text !== ""
                role: "bodySmall"
                muted: true
            }
        }
        AppButton {
            id: tileButton
            objectName: tile.objectName + "-action"
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            kind: tile.linked ? "text" : "tonal"
            text: tile.linked ? Strings.deleteLabel : Strings.amLink
            Accessible.name: text + " — " + tile.title
            enabled: !tile.busy
            onClicked: tile.linked ? tile.detach() : tile.attach()
        }
    }

    // Delete confirmations; only "Delete" goes on.
    AppDialog {
        id: confirm
        objectName: "authMethodsConfirm"
        property var onYes: null
        confirmText: Strings.deleteLabel
        onAnswered: (yes) => { if (yes && onYes) onYes(); onYes = null }
        function ask(title, body, action) {
            confirm.title = title
            confirm.message = body
            onYes = action
            open()
        }
    }

    AuthMethodsEmailDialog {
        id: emailDialog
        objectName: "authMethodsEmailDialog"
        model: methods
        onSubmitted: (email, password) => methods.linkEmail(email, password)
    }

    // The new passphrase, shown once; only "I've saved it" ends it, and the page stays busy until then.
    // Closed by a lock instead, it is parked and shown again when the page is back.
    AppDialog {
        id: disclosure
        objectName: "passphraseDisclosure"
        property string passphrase: ""
        title: Strings.amSavePassphraseTitle
        message: Strings.amPassphraseDisclosureBody
        confirmText: Strings.amIveSaved
        cancelText: ""
        mustAnswer: true
        onAnswered: yes => {
            passphrase = ""
            if (yes) methods.disclosureClosed()
            else methods.disclosureInterrupted()
        }
        function show(text) { passphrase = text; open() }

        Rectangle {
            width: parent.width
            height: disclosed.implicitHeight + 24
            radius: 12
            color: Theme.field
            border.width: 1
            border.color: Theme.outlineVariant
            SelectableText {
                id: disclosed
                objectName: "passphraseDisclosureText"
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
                // Lines break at the separators between words, never inside one.
                wrapMode: TextEdit.Wrap
                text: disclosure.passphrase
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
        }
        Item {
            width: parent.width
            height: copyPassphrase.implicitHeight
            AppButton {
                id: copyPassphrase
                objectName: "passphraseDisclosureCopy"
                anchors.right: parent.right
                kind: "text"
                iconName: "content_copy"
                text: Strings.copy
                onClicked: methods.copy(disclosure.passphrase)
            }
        }
    }

    PageHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.amTitle
        backName: "authMethodsBack"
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
            width: Math.min(parent.width - 32, 640)
            anchors.horizontalCenter: parent.horizontalCenter
            y: 16
            spacing: 16

            AppText { width: parent.width; text: Strings.amIntro; muted: true }

            AppCard {
                width: parent.width
                padding: 0
                contentItem: Column {
                    MethodTile {
                        objectName: "methodPassphrase"
                        iconName: "password"
                        title: Strings.amPassphrase
                        linked: methods.passphraseLinked
                        busy: methods.busy
                        onAttach: methods.createPassphrase()
                        onDetach: confirm.ask(Strings.amDetachPassphraseTitle, Strings.amDetachPassphraseBody,
                                              () => methods.deletePassphrase())
                    }
                    Divider {}
                    MethodTile {
                        objectName: "methodEmail"
                        iconName: "alternate_email"
                        title: Strings.amEmailPassword
                        subtitle: methods.emailSubtitle
                        linked: methods.emailLinked
                        busy: methods.busy
                        onAttach: emailDialog.start()
                        onDetach: confirm.ask(Strings.amDetachEmailTitle, Strings.amDetachEmailBody,
                                              () => methods.deleteEmail())
                    }
                    Divider {}
                    Item {
                        objectName: "methodGoogle"
                        width: parent.width
                        implicitHeight: Math.max(60, googleTexts.implicitHeight + 24)
                        Icon {
                            id: googleIcon
                            name: "account_circle"
                            size: 22
                            color: Theme.muted
                            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                        }
                        Column {
                            id: googleTexts
                            anchors { left: googleIcon.right; leftMargin: 16; right: googleCheck.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            spacing: 2
                            AppText { width: parent.width; text: "Google"; role: "label" }
                            AppText {
                                objectName: "methodGoogle-subtitle"
                                width: parent.width
                                text: methods.googleLinked ? Strings.amLinked : Strings.amLinkViaGoogleSignin
                                role: "bodySmall"
                                muted: true
                            }
                        }
                        Icon {
                            id: googleCheck
                            objectName: "methodGoogle-check"
                            visible: methods.googleLinked
                            width: visible ? size : 0
                            name: "check_circle"
                            size: 22
                            color: Theme.primary
                            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                        }
                    }
                }
            }
        }
    }
}
