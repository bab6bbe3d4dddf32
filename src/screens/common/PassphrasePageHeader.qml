import QtQuick
import Naveth.Widgets

// The app bar of the passphrase pages: a back arrow and the title.
Row {
    id: root
    property string title: ""
    property string backName: ""
    signal back()
    spacing: 8
    AppButton {
        objectName: root.backName
        kind: "text"
        iconName: root.LayoutMirroring.enabled ? "arrow_forward" : "arrow_back"
        text: ""
        onClicked: root.back()
    }
    AppText { text: root.title; role: "title"; anchors.verticalCenter: parent.verticalCenter }
}
