import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The support request form: problem type, description, the logs and anonymity choices, and Submit.
// After a received ticket it confirms in a dialog and closes itself.
Rectangle {
    id: page
    objectName: "supportScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    Component.onCompleted: forceActiveFocus()
    property string successTitle: ""
    property string successBody: ""

    SupportScreenModel {
        id: vm
        objectName: "supportScreenModel"
        account: App.account
        tunnel: App.tunnel
        onSucceeded: (title, body) => {
            page.successTitle = title
            page.successBody = body
            successDialog.open()
        }
        onFailed: text => Overlays.showMessage(text)
    }

    AppDialog {
        id: successDialog
        objectName: "supportSuccessDialog"
        title: page.successTitle
        message: page.successBody
        confirmText: Strings.close
        cancelText: ""
        // Close and a tap outside both end the form, and only the form.
        onAnswered: Overlays.popPage(page)
    }

    PageHeader {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.supportFormTitle
        backName: "supportBack"
        onBack: Overlays.pop()
        HeaderIconButton {
            objectName: "supportMyTickets"
            iconName: "forum"
            tooltip: Strings.myTickets
            // The list waits until the ticket is filed: the form must still be on top to close then.
            enabled: !vm.submitting
            onClicked: Overlays.push(Qt.resolvedUrl("SupportTicketsScreen.qml"), {})
        }
    }

    Flickable {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        contentWidth: width
        contentHeight: form.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: form
            width: Math.min(parent.width - 32, 560)
            x: (parent.width - width) / 2
            y: 16
            spacing: 16
            enabled: !vm.submitting

            AppText { width: parent.width; muted: true; text: Strings.supportFormDesc }

            SupportTypeField {
                objectName: "supportType"
                width: parent.width
                label: Strings.supportTypeLabel
                model: vm.typeLabels
                currentIndex: vm.type
                onActivated: index => vm.type = index
            }

            SupportTextArea {
                id: description
                width: parent.width
                fieldName: "supportDescription"
                label: Strings.supportDescriptionLabel
                hint: Strings.supportDescriptionHint
                minLines: 5
                maxLines: 10
                maxLength: vm.maxDescription
                showCounter: true
                errorText: vm.descriptionError
            }

            SupportCheckTile {
                objectName: "supportAttachLogs"
                width: parent.width
                title: Strings.supportAttachLogs
                description: Strings.supportAttachLogsDescDesktop
                checked: vm.attachLogs
                onToggled: on => vm.attachLogs = on
            }

            SupportCheckTile {
                objectName: "supportAnonymous"
                width: parent.width
                title: Strings.supportAnonymous
                description: Strings.supportAnonymousDesc
                checked: vm.anonymous
                onToggled: on => vm.anonymous = on
            }

            AppButton {
                id: submitButton
                objectName: "supportSubmit"
                width: parent.width
                height: 52
                iconName: "send"
                text: Strings.supportSubmit
                visible: !vm.submitting
                // A check that fails again leaves the same message in view, which no reader hears: it is said.
                onClicked: if (!vm.submit(description.text)) Announcer.say(vm.descriptionError)
            }
            // While a ticket is on its way: the spinner and "Submitting…" in the button's place.
            AppButton {
                objectName: "supportSubmitting"
                width: parent.width
                height: 52
                visible: vm.submitting
                enabled: false
                text: Strings.supportSubmitting
                contentItem: Item {
                    implicitHeight: 20
                    Row {
                        anchors.centerIn: parent
                        spacing: 10
                        Spinner { size: 18; running: vm.submitting; color: Theme.alpha(Theme.textOnSurface, 0.5); anchors.verticalCenter: parent.verticalCenter }
                        AppText { text: Strings.supportSubmitting; color: Theme.alpha(Theme.textOnSurface, 0.5); role: "label"; wrapMode: Text.NoWrap; anchors.verticalCenter: parent.verticalCenter }
                    }
                }
            }
        }
    }
}
