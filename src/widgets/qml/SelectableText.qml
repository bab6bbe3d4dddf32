import QtQuick
import Naveth.Widgets

// A value the user reads, selects and copies (an account number, a passphrase, a link), in monospace.
// Qt Quick leaves a read-only TextEdit out of the accessibility tree: a screen reader reads it as
// text, with what it is as its description.
TextEdit {
    property string label: ""
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    color: Theme.textOnSurface
    selectionColor: Theme.alpha(Theme.primary, 0.4)
    font.family: Theme.monoFontFamily
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.description: label
}
