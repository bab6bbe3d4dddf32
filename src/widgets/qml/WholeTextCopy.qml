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
    Accessible.onPressAction: openMenu()
    Keys.onReturnPressed: openMenu()
    Keys.onEnterPressed: openMenu()
    Keys.onSpacePressed: openMenu()
    Keys.onMenuPressed: openMenu()
    // Made when asked for: a screen of cut lines must not make a menu for each.
    function openMenu() {
        const menu = menuComponent.createObject(holder)
        menu.closed.connect(menu.destroy)
        menu.popup()
    }
    FocusRing { shown: holder.activeFocus; radius: 4 }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: holder.openMenu()
    }
    TapHandler {
        acceptedDevices: PointerDevice.TouchScreen
        onLongPressed: holder.openMenu()
    }
    Component {
        id: menuComponent
        Menu {
            objectName: "wholeTextMenu"
            MenuItem {
                objectName: "copyWholeText"
                text: Strings.copy
                onTriggered: TextBounds.copy(holder.text)
            }
        }
    }
}
