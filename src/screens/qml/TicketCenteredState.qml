import QtQuick
import Naveth.Widgets

// The empty or error state of the ticket pages: a large icon and a text, centred a little below the
// top, in a list that can be pulled to load again.
SupportPullList {
    id: state
    property string iconName: ""
    property color iconColor: Theme.muted
    property string text: ""
    model: 1
    delegate: Column {
        width: state.width
        topPadding: Math.max(48, state.height / 4)
        spacing: 12
        Icon { anchors.horizontalCenter: parent.horizontalCenter; name: state.iconName; size: 56; color: state.iconColor }
        AppText {
            objectName: "ticketStateText"
            width: parent.width - 48
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: state.text
            muted: true
        }
    }
}
