import QtQuick
import QtQuick.Controls
import Naveth.Widgets

// One ticket of the list: its number in a circle, the title, the status chip and the age.
AppCard {
    id: row
    property var ticket: ({})
    signal tapped()
    padding: 12

    contentItem: Item {
        implicitHeight: Math.max(badge.height, texts.implicitHeight)
        TapSurface {
            objectName: row.objectName !== "" ? row.objectName + "Surface" : ""
            anchors.fill: parent
            anchors.margins: -row.padding
            radius: 14
            Accessible.name: TextBounds.cut((row.ticket.numberText || "") + " " + (row.ticket.title || ""), TextBounds.line)
            Accessible.description: row.ticket.statusLabel || ""
            onTapped: row.tapped()
        }
        Rectangle {
            id: badge
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            radius: 22
            color: Theme.primaryContainer
            AppText {
                anchors.centerIn: parent
                width: parent.width - 4
                horizontalAlignment: Text.AlignHCenter
                text: row.ticket.numberText || ""
                color: Theme.textOnPrimaryContainer
                role: "bodySmall"
                font.weight: Font.Bold
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
            }
        }
        Column {
            id: texts
            anchors.left: badge.right
            anchors.leftMargin: 12
            anchors.right: age.visible ? age.left : parent.right
            anchors.rightMargin: age.visible ? 8 : 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            AppText {
                objectName: row.objectName !== "" ? row.objectName + "Title" : ""
                width: parent.width
                text: row.ticket.title || ""
                font.weight: Font.DemiBold
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            TicketStatusChip { anchors.left: parent.left; label: row.ticket.statusLabel || ""; tone: row.ticket.statusTone || "muted" }
        }
        AppText {
            id: age
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: row.ticket.age || ""
            visible: text !== ""
            muted: true
            role: "bodySmall"
            wrapMode: Text.NoWrap
        }
    }
}
