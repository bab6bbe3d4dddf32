import QtQuick
import QtQuick.Templates as T
import Naveth.Widgets

// A filled text field: radius 12, outline-variant border, primary border 1.5 wide when focused, a
// label above the text and the hint (placeholderText) in the muted colour while the field is empty.
T.TextField {
    id: control
    property string label: ""
    property string errorText: ""

    implicitWidth: 280
    implicitHeight: Math.max(52, contentHeight + topPadding + bottomPadding)
    leftPadding: 14
    rightPadding: 14
    topPadding: label !== "" ? 24 : 14
    bottomPadding: 10
    color: Theme.textOnSurface
    selectionColor: Theme.alpha(Theme.primary, 0.4)
    selectedTextColor: Theme.textOnSurface
    placeholderTextColor: Theme.muted
    font.family: Theme.fontFamily
    font.pixelSize: 15
    verticalAlignment: TextInput.AlignVCenter
    horizontalAlignment: TextInput.AlignLeft
    // Named by its label, as it reads on screen; a field without one by its hint.
    Accessible.name: label !== "" ? label : placeholderText
    // Read as the field's description: the error shown under it; a hidden field's name is easily lost
    // to a screen reader, so it also carries its label. (Controls write the hint into
    // Accessible.description, so the client's field interface reads this instead.)
    property string accessibleDescription: echoMode !== TextInput.Normal ? [label, errorText].filter(t => t !== "").join(" — ") : errorText

    background: Rectangle {
        radius: 12
        color: Theme.field
        border.width: control.activeFocus ? 1.5 : 1
        border.color: control.errorText !== "" ? Theme.error
                    : control.activeFocus ? Theme.primary
                    : control.enabled ? Theme.outlineVariant : Theme.outline
        // A field shows where typing goes however it got the focus.
        FocusRing { shown: control.activeFocus; radius: parent.radius }
        Text {
            objectName: control.objectName !== "" ? control.objectName + "Label" : ""
            visible: control.label !== ""
            text: control.label
            textFormat: Text.PlainText
            x: control.leftPadding
            y: 6
            width: parent.width - control.leftPadding - control.rightPadding
            horizontalAlignment: Text.AlignLeft
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: control.errorText !== "" ? Theme.error : control.activeFocus ? Theme.primaryText : Theme.muted
        }
        // The templates leave drawing the hint to the style.
        Text {
            objectName: control.objectName !== "" ? control.objectName + "Placeholder" : ""
            visible: control.length === 0 && control.preeditText === "" && text !== ""
            text: control.placeholderText
            textFormat: Text.PlainText
            x: control.leftPadding
            y: control.topPadding
            width: parent.width - control.leftPadding - control.rightPadding
            height: parent.height - control.topPadding - control.bottomPadding
            horizontalAlignment: control.horizontalAlignment
            verticalAlignment: control.verticalAlignment
            elide: Text.ElideRight
            font: control.font
            color: control.placeholderTextColor
        }
    }
}
