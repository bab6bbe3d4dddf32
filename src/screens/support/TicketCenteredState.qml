import QtQuick
import Naveth.Widgets

// The empty or error state of the ticket pages: a large icon and a text, centred a little below the
// top, in a list that can be pulled to load again.
SupportPullList {
    id: centred
    property string iconName: ""
    property color iconColor: Theme.muted
    property string text: ""
    model: 1
    delegate: Column {
        width: centred.width
        topPadding: Math.max(48, centred.height / 4)
        spacing: 12
        Icon { anchors.horizontalCenter: parent.horizontalCenter; name: centred.iconName; size: 56; color: centred.iconColor }
        AppText {
            objectName: "ticketStateText"
            width: parent.width - 48
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: centred.text
            muted: true
        }
    }
}
