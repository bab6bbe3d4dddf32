import QtQuick
import Naveth.Widgets

// The tap surface of a tappable row in a page's list (name it by the row's title). Up and Down move the
// focus to the list's control before or after, as Shift+Tab and Tab do.
TapSurface {
    id: surface
    anchors.fill: parent
    Keys.onUpPressed: surface.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
    Keys.onDownPressed: surface.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
}
