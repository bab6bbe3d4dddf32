import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Naveth.Widgets

// A 26 x 26 question-mark button beside a setting's title; it opens a sheet that explains the setting
// and says when to switch it on.
T.Button {
    id: control
    property string title
    property string body
    property string whenToEnable
    property real size: 18

    width: 26
    height: 26
    padding: 0
    hoverEnabled: true
    ToolTip.visible: hovered
    ToolTip.text: title
    ToolTip.delay: 500
    Accessible.name: Strings.helpFor(title)

    contentItem: Icon {
        name: "help_outline"
        size: control.size
        color: Theme.muted
    }
    background: Rectangle {
        radius: 13
        color: Theme.textOnSurface
        opacity: control.down ? 0.12 : control.hovered ? 0.06 : 0
    }

    // Not in the background: its opacity would fade the ring.
    FocusRing { shown: control.activeFocus; radius: 13 }

    onClicked: _show()

    function _show() {
        const sheet = sheetComponent.createObject(control.T.Overlay.overlay)
        sheet.closed.connect(() => sheet.destroy())
        sheet.open()
    }

    Component {
        id: sheetComponent
        BottomSheet {
            id: sheet
            objectName: "helpSheet"
            title: control.title
            fullHeight: true
            AppText { width: parent.width; text: control.title; role: "titleLarge"; objectName: "helpSheetTitle" }
            Item { width: 1; height: 12 }
            AppText { width: parent.width; text: control.body }
            Item { width: 1; height: 16 }
            AppText { width: parent.width; text: Strings.helpWhenToEnable; role: "label"; color: Theme.primaryText }
            Item { width: 1; height: 4 }
            AppText { width: parent.width; text: control.whenToEnable }
            Item { width: 1; height: 16 }
            Item {
                width: parent.width
                height: closeButton.implicitHeight
                AppButton {
                    id: closeButton
                    objectName: "helpSheetClose"
                    anchors.right: parent.right
                    kind: "text"
                    text: Strings.close
                    onClicked: sheet.close()
                }
            }
        }
    }
}
