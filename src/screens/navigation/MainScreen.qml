import QtQuick
import QtQuick.Window
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The signed-in home: four destinations, as a rail beside a centred column on a large window, or as
// swipeable pages above a bottom bar on a small one. Away from the first destination the connection
// status bar lies over the top of the content.
Item {
    id: root
    objectName: "mainScreen"

    readonly property bool wide: Theme.isWideLayout(Window.width, Window.height)
    readonly property int tab: navigation.tab
    // A screen reader hears the destination that opens, whatever holds the focus.
    onTabChanged: Announcer.say(destinations[tab].label)
    readonly property int unreadCount: App.support ? App.support.unreadCount : 0
    readonly property var destinations: [
        { label: Strings.tabServers, icon: "dns", selectedIcon: "dns" },
        { label: Strings.tabRoutes, icon: "alt_route", selectedIcon: "alt_route" },
        { label: Strings.tabAccount, icon: "person_outline", selectedIcon: "person" },
        { label: Strings.tabSettings, icon: "settings", selectedIcon: "settings" }
    ]

    function selectTab(index) { navigation.selectTab(index, pager.item !== null && !root.wide) }
    // "change ›" and the power button with no server: the locations list, whatever segment was left.
    signal routesRequested()
    function goToRoutes() { routesRequested(); selectTab(1) }

    MainScreenModel {
        id: navigation
        objectName: "mainScreenModel"
        support: App.support
        tunnel: App.tunnel
    }
    // The tunnel's state and its errors are heard from here, on every destination and every page above
    // them, in both layouts; the connect page says none of its own.
    ConnectionAnnouncer {
        tunnel: App.tunnel
    }

    // The four destination screens, in destination order; each is built only where it is shown, and
    // named by file so that a destination not yet shown is not even loaded.
    readonly property var screens: ["ConnectScreen.qml", "RoutesScreen.qml", "AccountScreen.qml",
                                    "AppSettingsScreen.qml"]
    function screenUrl(index) { return Qt.resolvedUrl(root.screens[index]) }
    // The connection status bar over every destination but the first, in both layouts: made the first
    // time another destination shows, then kept; named by file, so that it is not even loaded before.
    component StatusBarSlot: Loader {
        id: slot
        property bool shown
        signal tapped()
        z: 10
        // It lies over the top of the content: a focus the keyboard moves stays clear of it.
        KeyboardFocus.covers: true
        active: shown || item !== null
        visible: shown
        source: Qt.resolvedUrl("ConnectionStatusBar.qml")
        Connections {
            target: slot.item
            function onTapped() { slot.tapped() }
        }
    }

    // ---- wide: rail, divider, centred column
    Loader {
        anchors.fill: parent
        active: root.wide
        sourceComponent: Row {
            // The window's colour is the rail's: no fill of its own to draw each frame.
            Item {
                id: rail
                objectName: "navigationRail"
                width: Math.max(196, railColumn.implicitWidth + 24)
                height: parent.height
                Column {
                    id: railColumn
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                    spacing: 4
                    Row {
                        width: parent.width
                        spacing: 10
                        leftPadding: 8
                        topPadding: 8
                        bottomPadding: 16
                        LogoMark {
                            objectName: "railLogo"
                            width: 28; height: 28
                            color: Theme.primary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        AppText {
                            text: App.title
                            role: "title"
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    Repeater {
                        model: root.destinations
                        delegate: NavigationItem {
                            required property int index
                            required property var modelData
                            objectName: "railItem" + index
                            width: railColumn.width
                            horizontal: true
                            label: modelData.label
                            iconName: selected ? modelData.selectedIcon : modelData.icon
                            outlineGlyph: !selected && modelData.icon === modelData.selectedIcon
                            selected: root.tab === index
                            badge: index === 2 ? root.unreadCount : 0
                            onClicked: root.selectTab(index)
                        }
                    }
                }
            }
            Rectangle { width: 1; height: parent.height; color: Theme.outlineVariant }
            Item {
                width: root.width - rail.width - 1
                height: parent.height
                Item {
                    objectName: "contentColumn"
                    width: Math.min(860, parent.width)
                    height: parent.height
                    anchors.horizontalCenter: parent.horizontalCenter
                    // Only the current destination exists: a new one replaces it.
                    Loader {
                        id: current
                        anchors.fill: parent
                        source: root.screenUrl(root.tab)
                        Connections {
                            target: current.item
                            ignoreUnknownSignals: true
                            function onOpenRoutes() { root.goToRoutes() }
                        }
                    }
                    StatusBarSlot {
                        anchors { left: parent.left; right: parent.right }
                        shown: root.tab !== 0
                        onTapped: root.selectTab(0)
                    }
                }
            }
        }
    }

    // ---- narrow: pages above a bottom bar
    Loader {
        id: pager
        anchors.fill: parent
        active: !root.wide
        sourceComponent: Item {
            ListView {
                id: pages
                objectName: "pageView"
                anchors { left: parent.left; right: parent.right; top: parent.top; bottom: bar.top }
                orientation: ListView.Horizontal
                snapMode: ListView.SnapOneItem
                boundsBehavior: Flickable.StopAtBounds
                highlightRangeMode: ListView.NoHighlightRange
                cacheBuffer: width * 4
                clip: true
                // Pages change by the bar, a swipe or a key of the bar's own; never by an arrow key a
                // control let through, nor by the focus moving, which stays on the page shown.
                keyNavigationEnabled: false
                readonly property bool followsFocus: false
                model: 4
                // A page is built the first time it is the current one or any of it slides into view,
                // and then kept.
                delegate: Loader {
                    id: page
                    required property int index
                    width: pages.width
                    height: pages.height
                    readonly property bool inView: x < pages.contentX + pages.width && x + width > pages.contentX
                    // A page out of view is out of the Tab order too, as the setup assistant's hidden
                    // steps are: nothing on it can be pressed unseen. The page the bar chose takes the
                    // focus as its slide starts.
                    visible: inView || index === pages.target
                    property bool seen: false
                    onInViewChanged: if (inView && (pages.moving || scroll.running)) seen = true
                    Component.onCompleted: if (index === root.tab) seen = true
                    Connections {
                        target: root
                        function onTabChanged() { if (root.tab === page.index) page.seen = true }
                        function onRoutesRequested() { if (page.index === 1 && page.item) page.item.segment = 0 }
                    }
                    active: seen
                    source: root.screenUrl(index)
                    Connections {
                        target: page.item
                        ignoreUnknownSignals: true
                        function onOpenRoutes() { root.goToRoutes() }
                    }
                }
                property int reported: 0
                function pageAtView() {
                    const i = indexAt(contentX + width / 2, height / 2)
                    return i < 0 ? reported : i
                }
                onContentXChanged: {
                    if (width <= 0 || !moving && !scroll.running) return
                    // A slow frame can carry the view across a whole page: report it all the same.
                    const page = pageAtView()
                    while (page !== reported) {
                        reported += page > reported ? 1 : -1
                        navigation.pageBecameCurrent(reported)
                    }
                }
                // The page the bar chose, while the view slides to it.
                property int target: -1
                function animateTo(page) {
                    target = page
                    focusOn(page)
                    const from = contentX
                    positionViewAtIndex(page, ListView.Beginning)
                    const to = contentX
                    contentX = from
                    scroll.to = to
                    scroll.restart()
                }
                // The focus goes straight to the chosen page: a key pressed during the slide reaches no
                // page passing by. A focus on the bar (the key that chose) stays there.
                function focusOn(page) {
                    const destination = itemAtIndex(page)
                    const focused = Window.activeFocusItem
                    if (!destination || within(destination, focused)) return
                    if (focused && focused.activeFocusOnTab && !within(pages, focused)) return
                    for (let next = destination.nextItemInFocusChain(true), guard = 0;
                         next && within(destination, next) && guard < 10000;
                         next = next.nextItemInFocusChain(true), ++guard) {
                        if (next.activeFocusOnTab && next.visible && next.enabled) {
                            next.forceActiveFocus()
                            return
                        }
                    }
                }
                function within(root, item) {
                    for (let each = item; each; each = each.parent)
                        if (each === root) return true
                    return false
                }
                NumberAnimation {
                    id: scroll
                    target: pages
                    property: "contentX"
                    duration: 260
                    easing.type: Easing.OutCubic
                    onRunningChanged: if (!running) pages.target = -1
                }
                Component.onCompleted: {
                    positionViewAtIndex(root.tab, ListView.Beginning)
                    reported = root.tab
                }
                Connections {
                    target: navigation
                    function onAnimateToPage(page) { pages.animateTo(page) }
                }
            }
            StatusBarSlot {
                anchors { left: parent.left; right: parent.right; top: pages.top }
                shown: root.tab !== 0
                onTapped: root.selectTab(0)
            }
            Rectangle {
                id: bar
                objectName: "navigationBar"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 72
                color: Theme.scaffold
                Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }
                Row {
                    anchors.fill: parent
                    anchors.topMargin: 6
                    Repeater {
                        model: root.destinations
                        delegate: NavigationItem {
                            required property int index
                            required property var modelData
                            objectName: "barItem" + index
                            width: bar.width / 4
                            height: 60
                            horizontal: false
                            label: modelData.label
                            iconName: selected ? modelData.selectedIcon : modelData.icon
                            outlineGlyph: !selected && modelData.icon === modelData.selectedIcon
                            selected: root.tab === index
                            badge: index === 2 ? root.unreadCount : 0
                            onClicked: root.selectTab(index)
                        }
                    }
                }
            }
        }
    }
}
