import QtQuick
import Naveth.Widgets

// A row of equal segments; the selected one has primary text on primary at 12 %. The owner keeps the
// choice: a click or a key only reports it through `activated`, so a bound `currentIndex` stays bound.
Rectangle {
    id: root
    property var model: []
    property int currentIndex: 0
    signal activated(int index)

    function choose(index) {
        if (index >= 0 && index < model.length) activated(index)
    }

    activeFocusOnTab: true
    Accessible.role: Accessible.PageTabList
    // Tab lands on the list: it reads as the segment chosen, which the arrow keys change.
    Accessible.name: currentIndex >= 0 && currentIndex < model.length ? model[currentIndex] : ""
    // The focus stays on the list as the arrows move the choice: a screen reader hears the new one.
    function chooseByKey(index) {
        if (index < 0 || index >= model.length) return
        activated(index)
        Announcer.say(model[index])
    }
    Keys.onLeftPressed: chooseByKey(currentIndex + (LayoutMirroring.enabled ? 1 : -1))
    Keys.onRightPressed: chooseByKey(currentIndex + (LayoutMirroring.enabled ? -1 : 1))

    implicitWidth: segments.implicitWidth + 8
    implicitHeight: 40
    radius: 12
    color: "transparent"
    border.width: 1
    border.color: Theme.outlineVariant
    FocusRing { shown: root.activeFocus; radius: root.radius }

    Row {
        id: segments
        anchors.fill: parent
        anchors.margins: 4
        spacing: 4
        Repeater {
            model: root.model
            delegate: Rectangle {
                id: segment
                required property int index
                required property var modelData
                objectName: root.objectName + "_" + index
                readonly property bool selected: index === root.currentIndex
                width: (segments.width - segments.spacing * (root.model.length - 1)) / Math.max(1, root.model.length)
                height: segments.height
                radius: 9
                color: selected ? Theme.alpha(Theme.primary, 0.12) : "transparent"
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                Accessible.selected: selected
                Accessible.onPressAction: root.choose(index)
                Text {
                    anchors.centerIn: parent
                    width: parent.width - 8
                    text: segment.modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: segment.selected ? Font.DemiBold : Font.Medium
                    color: segment.selected ? Theme.primaryText : Theme.textOnSurfaceVariant
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.choose(segment.index)
                }
            }
        }
    }
}
