import QtQuick
import Naveth.Widgets

// One choice of a picker sheet: an icon or a flag (when set), the label with an optional second line
// and a radio mark. Up and Down move between the choices beside it; a press while `busy` does nothing.
TapSurface {
    id: choice
    property string icon
    property string flagCode
    property string label
    property string detail
    property bool checked
    // While the choice is being stored: a small progress indicator in place of the mark.
    property bool busy: false
    readonly property bool radioRow: true
    signal chosen()

    width: parent ? parent.width : 0
    height: detail !== "" ? 56 : 52
    Accessible.role: Accessible.RadioButton
    Accessible.name: label
    Accessible.description: detail
    Accessible.checkable: true
    Accessible.checked: checked
    onTapped: if (!busy) chosen()
    Keys.onUpPressed: step(-1)
    Keys.onDownPressed: step(1)

    // The neighbouring choice in the same list, round at the ends as a radio group does.
    function step(by) {
        const rows = parent ? Array.prototype.filter.call(parent.children, c => c.radioRow === true && c.visible) : []
        const at = rows.indexOf(choice)
        if (at < 0 || rows.length < 2) return
        rows[(at + by + rows.length) % rows.length].forceActiveFocus(by > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    Item {
        id: mark
        visible: choice.icon !== "" || choice.flagCode !== ""
        width: visible ? 28 : 0
        height: 28
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        Icon { anchors.centerIn: parent; visible: choice.flagCode === ""; name: choice.icon; size: 22; color: Theme.muted }
        LocaleFlag {
            anchors.centerIn: parent
            visible: choice.flagCode !== ""
            languageCode: choice.flagCode
            width: 28
            height: 19.6
        }
    }
    Column {
        anchors.left: mark.right
        anchors.leftMargin: mark.visible ? 14 : 0
        anchors.right: radio.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        AppText { width: parent.width; text: choice.label }
        AppText { width: parent.width; visible: text !== ""; text: choice.detail; muted: true; role: "bodySmall" }
    }
    Rectangle {
        id: radio
        objectName: choice.objectName + "_radio"
        property bool checked: choice.checked
        width: 20
        height: 20
        radius: 10
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: !choice.busy
        color: "transparent"
        border.width: 2
        border.color: checked ? Theme.primary : Theme.muted
        Rectangle { anchors.centerIn: parent; width: 10; height: 10; radius: 5; color: Theme.primary; visible: radio.checked }
    }
    Spinner {
        anchors.centerIn: radio
        visible: choice.busy
        running: visible
        size: 18
        color: Theme.primary
    }
}
