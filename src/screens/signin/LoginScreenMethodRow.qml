import QtQuick
import Naveth.Widgets

// The other ways to get in, side by side: each entry { key, icon, label }. Disabled cells are drawn
// at half opacity and ignore taps and the keyboard.
Row {
    id: root
    property var methods: []
    property bool active: true
    signal chosen(string key)

    spacing: 10
    Repeater {
        model: root.methods
        delegate: TapSurface {
            id: cell
            required property var modelData
            objectName: modelData.key
            width: (root.width - root.spacing * (root.methods.length - 1)) / Math.max(1, root.methods.length)
            height: 48
            radius: 12
            enabled: root.active
            opacity: root.active ? 1 : 0.5
            Accessible.name: modelData.label
            onTapped: root.chosen(modelData.key)
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: "transparent"
                border.width: 1
                border.color: Theme.outlineVariant
            }
            Row {
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 16)
                spacing: 8
                Icon { id: icon; name: cell.modelData.icon; size: 20; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    width: Math.min(implicitWidth, cell.width - 16 - icon.width - 8)
                    text: cell.modelData.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.textOnSurface
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
