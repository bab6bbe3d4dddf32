import QtQuick
import Naveth.Widgets

// Text in the interface font, plain (never rich) and aligned with the interface language.
Text {
    property string role: "body" // "title", "titleLarge", "titleSmall", "label", "body", "bodySmall"
    property bool muted: false
    color: muted ? Theme.muted : Theme.textOnSurface
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignLeft // mirrored with the layout in right-to-left languages
    font.family: Theme.fontFamily
    font.pixelSize: ({ titleLarge: 22, title: 20, titleSmall: 14, label: 14, body: 14, bodySmall: 12 })[role] || 14
    font.weight: role === "title" ? Font.Bold
               : role === "titleLarge" ? Font.Normal
               : role === "titleSmall" || role === "label" ? Font.DemiBold : Font.Normal
    font.letterSpacing: role === "title" ? -0.3 : 0
    // What a sighted user reads, a screen reader reads: Qt Quick leaves a plain text out of the tree.
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.ignored: text === ""
}
