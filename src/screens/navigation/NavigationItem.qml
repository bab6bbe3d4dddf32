import QtQuick
import Naveth.Widgets

// One destination of the rail (horizontal: icon beside label) or the bar (icon above label). The
// selected one is primary on a primary indicator at 12 %.
Item {
    id: item
    property string label
    property string iconName
    property bool selected
    property bool horizontal
    property int badge: 0
    // The icon font has no outline form of some glyphs: those are drawn as their outline instead.
    property bool outlineGlyph: false
    signal clicked()

    implicitHeight: horizontal ? 48 : 60
    activeFocusOnTab: true
    Keys.onSpacePressed: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Accessible.role: Accessible.PageTab
    Accessible.name: label
    Accessible.description: badge > 0 ? Strings.navUnreadReplies(countBadge.text) : "" // what its badge counts
    Accessible.selected: selected
    Accessible.onPressAction: clicked()

    readonly property color foreground: selected ? Theme.primary : Theme.textOnSurfaceVariant

    RoundRect {
        id: indicator
        color: item.selected ? Theme.alpha(Theme.primary, 0.12) : mouse.containsMouse ? Theme.alpha(Theme.textOnSurface, 0.05) : "transparent"
        radius: horizontal ? 24 : 16
        x: horizontal ? 0 : (item.width - width) / 2
        y: horizontal ? 0 : 2
        width: horizontal ? item.width : 64
        height: horizontal ? item.height : 32
        FocusRing { shown: item.activeFocus; radius: parent.radius; inset: item.horizontal }
    }
    Icon {
        id: glyph
        name: item.iconName
        size: 24
        color: item.outlineGlyph ? "transparent" : item.foreground
        style: item.outlineGlyph ? Text.Outline : Text.Normal
        styleColor: item.foreground
        // Anchors, not x, so that the row mirrors in right-to-left languages.
        anchors.left: horizontal ? parent.left : undefined
        anchors.leftMargin: 16
        anchors.horizontalCenter: horizontal ? undefined : parent.horizontalCenter
        y: horizontal ? (item.height - height) / 2 : 6
        Badge {
            id: countBadge
            objectName: item.objectName + "Badge"
            count: item.badge
            anchors.horizontalCenter: parent.right
            anchors.verticalCenter: parent.top
            anchors.verticalCenterOffset: 2
        }
    }
    Text {
        text: item.label
        textFormat: Text.PlainText
        color: item.selected ? Theme.primaryText : Theme.textOnSurfaceVariant
        font.family: Theme.fontFamily
        font.pixelSize: horizontal ? 14 : 12
        font.weight: item.selected ? Font.DemiBold : Font.Medium
        elide: Text.ElideRight
        horizontalAlignment: horizontal ? Text.AlignLeft : Text.AlignHCenter
        anchors.left: horizontal ? glyph.right : parent.left
        anchors.leftMargin: horizontal ? 12 : 2
        anchors.right: parent.right
        anchors.rightMargin: horizontal ? 12 : 2
        y: horizontal ? (item.height - height) / 2 : 40
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: item.clicked()
    }
}
