import QtQuick
import Naveth.Widgets

// A glyph of the bundled icon font, named by its ligature ("settings", "help_outline").
Text {
    property string name
    property real size: 24
    text: name
    color: Theme.textOnSurface
    font.family: Theme.iconFontFamily
    font.pixelSize: size
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
}
