import QtQuick
import Naveth.Widgets

// The reply bar under an open ticket: the text and Send.
Rectangle {
    id: composer
    property alias text: field.text
    property bool sending: false
    property string hint: ""
    property string buttonLabel: ""
    property int maxLength: 5000
    signal send()
    color: Theme.scaffold
    implicitHeight: row.implicitHeight + 20

    Rectangle { anchors { left: parent.left; right: parent.right; top: parent.top } height: 1; color: Theme.outlineVariant }

    Item {
        id: row
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 10; topMargin: 11 }
        implicitHeight: Math.max(field.implicitHeight, sendButton.implicitHeight)
        SupportTextArea {
            id: field
            anchors.left: parent.left
            anchors.right: sendButton.left
            anchors.rightMargin: 8
            anchors.bottom: parent.bottom
            fieldName: "ticketReply"
            hint: composer.hint
            minLines: 1
            maxLines: 5
            maxLength: composer.maxLength
            enabled: !composer.sending
        }
        AppButton {
            id: sendButton
            objectName: "ticketSend"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 2
            text: composer.buttonLabel
            busy: composer.sending
            onClicked: composer.send()
        }
    }
}
