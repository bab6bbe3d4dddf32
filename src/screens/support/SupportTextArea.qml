import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Naveth.Widgets

// A multi-line outlined text field that grows from `minLines` to `maxLines` and then scrolls; Enter
// inserts a new line. `maxLength` cuts what is typed or pasted; `showCounter` shows "n/max" below.
Column {
    id: root
    property alias text: area.text
    property alias area: area
    property string label: ""
    property string hint: ""
    property string errorText: ""
    property int minLines: 1
    property int maxLines: 5
    property int maxLength: 5000
    property bool showCounter: false
    property string fieldName: ""
    spacing: 4

    readonly property real _lineHeight: fontMetrics.lineSpacing
    FontMetrics { id: fontMetrics; font: area.font }

    Rectangle {
        width: parent.width
        height: Math.min(Math.max(area.contentHeight, root.minLines * root._lineHeight),
                         root.maxLines * root._lineHeight) + area.topPadding + area.bottomPadding
        radius: 12
        color: Theme.field
        border.width: area.activeFocus ? 1.5 : 1
        border.color: root.errorText !== "" ? Theme.error
                    : area.activeFocus ? Theme.primary
                    : root.enabled ? Theme.outline : Theme.outlineVariant
        FocusRing { shown: area.activeFocus; radius: parent.radius }

        Text {
            visible: root.label !== ""
            text: root.label
            textFormat: Text.PlainText
            x: 14
            y: 6
            width: parent.width - 28
            horizontalAlignment: Text.AlignLeft
            font.family: Theme.fontFamily
            font.pixelSize: 12
            color: root.errorText !== "" ? Theme.error : area.activeFocus ? Theme.primaryText : Theme.muted
        }

        ScrollView {
            id: scroller
            anchors.fill: parent
            clip: true
            T.TextArea {
                id: area
                objectName: root.fieldName
                enabled: root.enabled
                wrapMode: TextEdit.Wrap
                leftPadding: 14
                rightPadding: 14
                topPadding: root.label !== "" ? 24 : 12
                bottomPadding: 10
                color: Theme.textOnSurface
                selectionColor: Theme.alpha(Theme.primary, 0.4)
                selectedTextColor: Theme.textOnSurface
                placeholderText: root.hint
                placeholderTextColor: Theme.muted
                font.family: Theme.fontFamily
                font.pixelSize: 15
                horizontalAlignment: TextEdit.AlignLeft
                textFormat: TextEdit.PlainText
                Accessible.name: root.label !== "" ? root.label : root.hint
                // Tab leaves the field, as in every other one, instead of typing a tab.
                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                // The template draws no hint of its own.
                Text {
                    x: area.leftPadding
                    y: area.topPadding
                    width: area.width - area.leftPadding - area.rightPadding
                    visible: area.length === 0 && area.preeditText === ""
                    text: area.placeholderText
                    textFormat: Text.PlainText
                    color: area.placeholderTextColor
                    font: area.font
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                }
                onTextChanged: {
                    if (length > root.maxLength) {
                        const at = Math.min(cursorPosition, root.maxLength)
                        text = text.substring(0, root.maxLength)
                        cursorPosition = at
                    }
                }
            }
        }
    }
    Item {
        width: parent.width
        height: Math.max(errorLine.implicitHeight, counter.implicitHeight)
        visible: root.errorText !== "" || root.showCounter
        AppText {
            id: errorLine
            objectName: root.fieldName !== "" ? root.fieldName + "Error" : ""
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.right: counter.left
            text: root.errorText
            color: Theme.error
            Accessible.role: Accessible.AlertMessage
            role: "bodySmall"
        }
        AppText {
            id: counter
            anchors.right: parent.right
            anchors.rightMargin: 14
            visible: root.showCounter
            text: area.length + "/" + root.maxLength
            muted: true
            role: "bodySmall"
            wrapMode: Text.NoWrap
        }
    }
}
