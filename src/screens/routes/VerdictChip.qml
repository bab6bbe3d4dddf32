import QtQuick
import Naveth.Widgets

// What happens to a rule's traffic: an icon and a text on the chip colour at 8 %, border at 40 %.
Rectangle {
    id: chip
    property string text
    property string iconName
    property string tone: "text"
    readonly property color tint: tone === "good" ? Theme.good : tone === "error" ? Theme.error : Theme.textOnSurface
    implicitWidth: row.implicitWidth + 14
    implicitHeight: 24
    radius: 12
    color: Theme.alpha(tint, 0.08)
    border.width: 1
    border.color: Theme.alpha(tint, 0.4)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Icon { name: chip.iconName; size: 14; color: chip.tint; anchors.verticalCenter: parent.verticalCenter }
        AppText {
            text: chip.text
            color: Theme.asTextOn(chip.tint, chip.color)
            role: "bodySmall"
            wrapMode: Text.NoWrap
            font.weight: Font.DemiBold
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
