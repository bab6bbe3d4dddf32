import QtQuick
import Naveth.Widgets

// A small rounded latency label in its colour, on that colour at 10 % with a border at 35 %.
Rectangle {
    id: chip
    property string text
    property string tone: "muted"
    readonly property color tint: tone === "good" ? Theme.good : tone === "warning" ? Theme.warning
                                : tone === "bad" ? Theme.bad : Theme.muted
    implicitWidth: label.implicitWidth + 12
    implicitHeight: 20
    radius: 10
    color: Theme.alpha(tint, 0.10)
    border.width: 1
    border.color: Theme.alpha(tint, 0.35)
    AppText {
        id: label
        anchors.centerIn: parent
        text: chip.text
        color: Theme.asTextOn(chip.tint, chip.color)
        role: "bodySmall"
        wrapMode: Text.NoWrap
        font.weight: Font.DemiBold
    }
}
