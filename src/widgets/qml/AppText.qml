import QtQuick
import Naveth.Widgets

// Text in the interface font, plain (never rich) and aligned with the interface language.
// `text` is whatever the item is handed, however long; it lays out at most `bound` characters of it
// (`shownText`: the first ones and "…"), since a long run costs the UI thread about the square of its
// length, elided or not. A cut text offers Copy of the whole one from its context menu.
Text {
    id: root
    property string role: "body" // "title", "titleLarge", "titleSmall", "label", "body", "bodySmall"
    property bool muted: false
    property string text: ""
    // TextBounds.line for lines and labels; TextBounds.body for a text that wraps as a body.
    property int bound: TextBounds.line
    // The cut text's Copy is a Tab stop of its own; false where the text's container copies it whole.
    property bool copyInTabOrder: true
    readonly property string shownText: TextBounds.cut(text, bound)
    onShownTextChanged: TextBounds.show(root, shownText)
    Component.onCompleted: TextBounds.show(root, shownText)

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
    Accessible.name: shownText
    Accessible.ignored: shownText === ""

    Loader {
        anchors.fill: parent
        active: root.shownText !== root.text // a cut one may be as long as the whole
        sourceComponent: WholeTextCopy { text: root.text; activeFocusOnTab: root.copyInTabOrder }
    }
}
