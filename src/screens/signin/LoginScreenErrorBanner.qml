import QtQuick
import Naveth.Widgets

// The last sign-in error's message, in the error colour.
Row {
    id: root
    property string message: ""
    visible: message !== ""
    spacing: 8
    Icon { name: "error_outline"; size: 20; color: Theme.error }
    AppText {
        objectName: root.objectName + "-text"
        width: root.width - 28
        text: root.message
        color: Theme.error
        Accessible.role: Accessible.AlertMessage
    }
}
