import QtQuick
import Naveth.Widgets

// A value the user reads, selects and copies (an account number, a passphrase, a link), in monospace.
// Qt Quick leaves a read-only TextEdit out of the accessibility tree: a screen reader reads it as
// text, with what it is as its description. As AppText, it lays out at most `bound` characters of
// `text` (`shownText`); Copy from its context menu then takes the whole text.
TextEdit {
    id: root
    property string label: ""
    property string text: ""
    property int bound: TextBounds.line
    readonly property string shownText: TextBounds.cut(text, bound)
    onShownTextChanged: TextBounds.show(root, shownText)
    Component.onCompleted: TextBounds.show(root, shownText)
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    color: Theme.textOnSurface
    selectionColor: Theme.alpha(Theme.primary, 0.4)
    font.family: Theme.monoFontFamily
    Accessible.role: Accessible.StaticText
    Accessible.name: shownText
    Accessible.description: label

    Loader {
        anchors.fill: parent
        active: root.shownText !== root.text // a cut one may be as long as the whole
        sourceComponent: WholeTextCopy { text: root.text }
    }
}
