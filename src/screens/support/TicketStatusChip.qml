import QtQuick
import Naveth.Widgets

// A ticket's status as a pill: the label in the status colour on that colour at 12 %.
Rectangle {
    id: chip
    property string label: ""
    property string tone: "muted"
    readonly property color toneColor: tone === "primary" ? Theme.primary
                                     : tone === "tertiary" ? Theme.tertiary
                                     : tone === "secondary" ? Theme.secondary : Theme.textOnSurfaceVariant
    implicitWidth: text.implicitWidth + 20
    implicitHeight: text.implicitHeight + 6
    radius: height / 2
    color: Theme.alpha(toneColor, 0.12)
    AppText {
        id: text
        anchors.centerIn: parent
        text: chip.label
        color: Theme.asTextOn(chip.toneColor, chip.color)
        role: "bodySmall"
        font.weight: Font.Bold
        wrapMode: Text.NoWrap
    }
}
