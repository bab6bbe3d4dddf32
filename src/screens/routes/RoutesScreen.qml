import QtQuick
import QtQuick.Window
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The second destination: the title, the three segments and the content of the chosen one. A
// segment that is left is discarded, so it starts afresh when shown again.
Rectangle {
    id: screen
    objectName: "routesScreen"
    color: Theme.scaffold
    property int initialSegment: 0
    property int segment: initialSegment
    readonly property bool wide: Theme.isWideLayout(Window.width, Window.height)

    AppText {
        id: title
        objectName: "routesTitle"
        // Clear of the connection status bar that lies over the top.
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16; topMargin: Theme.statusBarHeight + 16 }
        text: Strings.rtTitle
        role: "title"
        font.pixelSize: 24
    }

    SegmentedControl {
        id: segments
        objectName: "routesSegments"
        width: parent.width - 32
        x: 16
        y: screen.wide ? title.y + title.height + 12 : screen.height - height - 12
        model: [Strings.rtTabLocations, Strings.rtTabPolicies, Strings.network]
        currentIndex: screen.segment
        onActivated: index => screen.segment = index
    }

    Loader {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: screen.wide ? segments.bottom : title.bottom
        anchors.bottom: screen.wide ? parent.bottom : segments.top
        anchors.topMargin: 12
        anchors.bottomMargin: 8
        sourceComponent: [locations, policies, network][screen.segment]
    }

    Component { id: locations; LocationsView {} }
    Component { id: policies; PoliciesView {} }
    Component {
        id: network
        Flickable {
            objectName: "networkView"
            contentHeight: networkColumn.implicitHeight + 16
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: networkColumn
                x: 16
                width: parent.width - 32
                spacing: 12
                AppText { width: parent.width; text: Strings.rtNetworkHint; muted: true }
                NetworkSettingsSection { width: parent.width }
            }
        }
    }
}
