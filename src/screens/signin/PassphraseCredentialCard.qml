import QtQuick
import QtQuick.Controls
import Naveth.Widgets

// One credential of the disclosure: its label, the value as selectable monospace text, and a copy
// button.
AppCard {
    id: card
    property string label: ""
    property string value: ""
    signal copyRequested()
    padding: 14

    contentItem: Item {
        implicitHeight: texts.implicitHeight
        Column {
            id: texts
            anchors.left: parent.left
            anchors.right: copyButton.left
            anchors.rightMargin: 8
            spacing: 4
            AppText { width: parent.width; text: card.label; muted: true; role: "bodySmall" }
            SelectableText {
                id: valueText
                objectName: card.objectName + "-value"
                // A Tab stop of its own, so that the keyboard can select and copy it too.
                activeFocusOnTab: true
                width: parent.width
                // Lines break at the separators between words, never inside one.
                wrapMode: TextEdit.Wrap
                text: card.value
                label: card.label
                font.pixelSize: 16
                font.weight: Font.DemiBold
                FocusRing { shown: valueText.activeFocus; radius: 4 }
            }
        }
        AppButton {
            id: copyButton
            objectName: card.objectName + "-copy"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            kind: "text"
            iconName: "content_copy"
            text: ""
            accentColor: Theme.primary
            Accessible.name: Strings.copy + " — " + card.label
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: Strings.copy
            ToolTip.delay: 500
            onClicked: card.copyRequested()
        }
    }
}
