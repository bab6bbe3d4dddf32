import QtQuick
import QtQuick.Templates as T
import Naveth.Widgets

// A yes-or-no dialog. `answered(true)` only from the confirming button; Cancel, Escape and a tap
// outside answer no. With `mustAnswer` only the buttons close it. The confirming button is of
// `confirmKind` ("text", "filled" or "tonal"); `destructive` gives it the error colour: the fill of a
// filled button, the label of the others.
T.Dialog {
    id: dialog
    property string message: ""
    property string confirmText: ""
    property string cancelText: Strings.cancel
    property bool destructive: false
    property string confirmKind: destructive ? "text" : "filled"
    property bool mustAnswer: false
    default property alias extra: extraContent.data
    signal answered(bool yes)
    property bool _answered: false

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: mustAnswer ? T.Popup.NoAutoClose : (T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: parent ? Math.min(parent.width - 48, 420) : 360
    // The templates give a popup no size of its own: header, content and footer stacked.
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: 24
    topPadding: 20

    function answer(yes) {
        if (_answered) return
        _answered = true
        close()
        answered(yes)
    }

    onOpened: { _answered = false; Overlays.opened(dialog) }
    onClosed: {
        Overlays.closed(dialog)
        if (!_answered) { _answered = true; answered(false) }
    }

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    background: Rectangle { radius: 20; color: Theme.surface; border.width: Theme.dark ? 1 : 0; border.color: Theme.outlineVariant }

    header: AppText {
        text: dialog.title
        role: "title"
        visible: text !== ""
        leftPadding: 24
        rightPadding: 24
        topPadding: 22
    }

    contentItem: Column {
        spacing: 12
        AppText {
            width: parent.width
            text: dialog.message
            visible: text !== ""
            muted: true
        }
        Column {
            id: extraContent
            width: parent.width
            spacing: 8
        }
    }

    // At the end edge, Cancel before the confirming button, which is also their Tab order. A Flow, so a
    // long confirm label in a narrow window puts it on a line of its own.
    footer: Item {
        implicitHeight: buttons.implicitHeight
        Flow {
            id: buttons
            readonly property real oneLine: leftPadding + rightPadding
                + (cancelButton.visible ? cancelButton.implicitWidth : 0)
                + (confirmButton.visible ? confirmButton.implicitWidth : 0)
                + (cancelButton.visible && confirmButton.visible ? spacing : 0)
            anchors.right: parent.right
            width: Math.min(parent.width, oneLine)
            spacing: 8
            rightPadding: 16
            leftPadding: 16
            bottomPadding: 16
            AppButton {
                id: cancelButton
                objectName: "dialogCancel"
                kind: "text"
                text: dialog.cancelText
                visible: text !== ""
                onClicked: dialog.answer(false)
            }
            AppButton {
                id: confirmButton
                objectName: "dialogConfirm"
                kind: dialog.confirmKind
                accentColor: dialog.destructive ? Theme.error : Theme.primary
                contentColor: kind === "filled" ? Theme.textOn(accentColor)
                            : dialog.destructive ? Theme.asText(Theme.error)
                            : kind === "tonal" ? Theme.textOnPrimaryContainer : Theme.primaryText
                text: dialog.confirmText
                visible: text !== ""
                onClicked: dialog.answer(true)
            }
        }
    }
}
