import QtQuick
import Naveth.Widgets

// One message of a thread: the user's own on the end side in the primary container, support's and
// the system's on the start side.
Item {
    id: bubble
    property var message: ({})
    property real maxWidth: 320
    readonly property bool own: message.kind === "user"
    readonly property color background: own ? Theme.primaryContainer
                                      : message.kind === "system" ? Theme.field : Theme.secondaryContainer
    readonly property color foreground: own ? Theme.textOnPrimaryContainer
                                      : message.kind === "system" ? Theme.textOnSurface : Theme.textOnSecondaryContainer
    implicitHeight: box.height

    Rectangle {
        id: box
        anchors.left: bubble.own ? undefined : parent.left
        anchors.right: bubble.own ? parent.right : undefined
        width: Math.min(bubble.maxWidth, Math.max(label.implicitWidth, body.implicitWidth, age.implicitWidth) + 24)
        height: content.implicitHeight + 20
        radius: 14
        color: bubble.background
        Column {
            id: content
            anchors.fill: parent
            anchors.margins: 12
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            spacing: 4
            AppText {
                id: label
                objectName: "bubbleLabel"
                width: parent.width
                horizontalAlignment: bubble.own ? Text.AlignRight : Text.AlignLeft
                text: bubble.message.label || ""
                color: Theme.asTextOn(Theme.alpha(bubble.foreground, 0.7), bubble.background)
                role: "bodySmall"
                font.weight: Font.Bold
            }
            AppText {
                id: body
                objectName: "bubbleBody"
                width: parent.width
                horizontalAlignment: bubble.own ? Text.AlignRight : Text.AlignLeft
                text: bubble.message.body || ""
                bound: TextBounds.body
                color: bubble.foreground
            }
            AppText {
                id: age
                width: parent.width
                visible: text !== ""
                horizontalAlignment: bubble.own ? Text.AlignRight : Text.AlignLeft
                text: bubble.message.age || ""
                color: Theme.asTextOn(Theme.alpha(bubble.foreground, 0.6), bubble.background)
                role: "bodySmall"
            }
        }
    }
}
