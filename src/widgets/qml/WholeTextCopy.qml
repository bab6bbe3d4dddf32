import QtQuick
import QtQuick.Controls
import Naveth.Widgets

// Over a text item that shows only the start of its text: a right click, a long press, or Enter, Space
// or the menu key once Tab reaches it, offers Copy of the whole text.
Item {
    id: holder
    property string text: ""
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: Strings.copy
    Accessible.onPressAction: menu.popup()
    Keys.onReturnPressed: menu.popup()
    Keys.onEnterPressed: menu.popup()
    Keys.onSpacePressed: menu.popup()
    Keys.onMenuPressed: menu.popup()
    FocusRing { shown: holder.activeFocus; radius: 4 }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }
    TapHandler {
        acceptedDevices: PointerDevice.TouchScreen
        onLongPressed: menu.popup()
    }
    Menu {
        id: menu
        MenuItem {
            objectName: "copyWholeText"
            text: Strings.copy
            onTriggered: TextBounds.copy(holder.text)
        }
    }
}
