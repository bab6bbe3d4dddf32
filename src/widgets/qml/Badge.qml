import QtQuick
import Naveth.Widgets

// A small count bubble; hidden at 0.
Rectangle {
    property int count: 0
    readonly property string text: count > 99 ? "99+" : String(count)
    visible: count > 0
    height: 16
    width: Math.max(16, countText.implicitWidth + 8)
    radius: 8
    color: Theme.error
    Text {
        id: countText
        anchors.centerIn: parent
        text: parent.text
        textFormat: Text.PlainText
        color: Theme.textOnError
        font.family: Theme.fontFamily
        font.pixelSize: 10
        font.weight: Font.Bold
    }
}
