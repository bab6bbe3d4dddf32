import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The application frame: the window in the brand's theme and the interface language (mirrored for
// right-to-left languages), the root gate, the page stack above it and the transient messages.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: App.title
    width: 1100
    height: 760
    minimumWidth: 360
    minimumHeight: 480
    visible: true
    color: Theme.scaffold
    Behavior on color { ColorAnimation { duration: 200 } }

    font.family: Theme.fontFamily
    font.capitalization: Font.MixedCase
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.scaffold
    Material.foreground: Theme.textOnSurface

    // The title bar's colour needs the native window, which exists only now.
    Component.onCompleted: App.theme.syncWindowTitleBar()

    LayoutMirroring.enabled: App.rightToLeft
    LayoutMirroring.childrenInherit: true

    KeyboardFocus {
        id: keyboard
        window: window
    }

    StackView {
        id: pages
        objectName: "pageStack"
        anchors.fill: parent
        initialItem: gate
        pushEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 } }
        pushExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 1; duration: 150 } }
        popEnter: Transition { NumberAnimation { property: "opacity"; from: 1; to: 1; duration: 150 } }
        popExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 } }
    }

    Component {
        id: gate
        // A screen shown under an open page leaves the focus to that page.
        AuthGateView { onScreenShown: screen => { if (pages.depth === 1) keyboard.pageOpened(screen) } }
    }

    SnackBar {
        id: messages
        objectName: "messages"
    }

    // What a screen reader is told of a change the focus does not reach (Announcer.say): nodes drawn
    // by no one, each read by the reader as a notification that comes into view.
    Item {
        id: announcements
        objectName: "announcements"
        Component.onCompleted: Announcer.setNodes(announcement, announcements)
    }
    Component {
        id: announcement
        Text {
            objectName: "announcement"
            visible: false // until something is said: an empty notification is read too
            width: 1
            height: 1
            clip: true
            color: "transparent"
            textFormat: Text.PlainText
            Accessible.role: Accessible.Notification
            Accessible.name: text
        }
    }

    function popPage() {
        pages.pop()
        keyboard.pageClosed(pages.currentItem)
    }

    Connections {
        target: Overlays
        function onPushRequested(page, properties) {
            keyboard.pageOpening()
            pages.push(page, properties)
            keyboard.pageOpened(pages.currentItem)
        }
        function onPopRequested() { if (pages.depth > 1) window.popPage() }
        function onPopPageRequested(page) { if (pages.depth > 1 && pages.currentItem === page) window.popPage() }
        function onCloseAllRequested() {
            pages.pop(null, StackView.Immediate)
            keyboard.pagesClosed(pages.currentItem)
        }
        function onMessageRequested(text, duration) { messages.show(text, duration) }
    }
}
