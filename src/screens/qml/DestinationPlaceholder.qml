import QtQuick
import Naveth.App
import Naveth.Widgets

// Stands in for a destination screen that is not part of the client yet: its title, and for the
// settings destination the licences entry.
Rectangle {
    id: page
    property int index: 0
    objectName: "destination" + index
    color: Theme.scaffold
    readonly property var titles: [Strings.tabServers, Strings.tabRoutes, Strings.tabAccount, Strings.tabSettings]

    Column {
        anchors.fill: parent
        anchors.margins: 24
        anchors.topMargin: 56
        spacing: 16
        AppText { width: parent.width; text: page.titles[page.index] || ""; role: "title" }
        AppCard {
            width: parent.width
            visible: page.index === 3
            contentItem: AppText { text: Strings.licenses; role: "label" }
            MouseArea {
                objectName: "licensesRow"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: Overlays.push("qrc:/Naveth/Shell/LicensesPage.qml", {})
            }
        }
    }
}
