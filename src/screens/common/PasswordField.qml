import QtQuick
import QtQuick.Controls
import Naveth.Widgets

// A password (or passphrase) field: hidden unless shown by its eye button, never offered to
// prediction or completion, whether hidden or shown.
AppTextField {
    id: control
    property bool shown: false
    property string startIcon: "lock"

    echoMode: shown ? TextInput.Normal : TextInput.Password
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                      | (shown ? 0 : Qt.ImhHiddenText)
    leftPadding: 44
    rightPadding: 48

    Icon {
        name: control.startIcon
        size: 20
        color: Theme.muted
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
    }
    AppButton {
        id: eye
        objectName: control.objectName + "-eye"
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        kind: "text"
        leftPadding: 10
        rightPadding: 10
        accentColor: Theme.muted
        iconName: control.shown ? "visibility_off" : "visibility"
        // Tab reaches it; a click leaves the focus in the field.
        focusPolicy: Qt.TabFocus
        Accessible.name: ToolTip.text
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: control.shown ? Strings.hidePassword : Strings.showPassword
        onClicked: control.shown = !control.shown
    }
}
