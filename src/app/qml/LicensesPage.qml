import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets

// The licences of what the client is built from and ships with.
Rectangle {
    id: page
    objectName: "licensesPage"
    color: Theme.scaffold
    // Shown above the list when the opener names them.
    property string applicationName: ""
    property string applicationVersion: ""

    readonly property var entries: [
        { name: "Qt 6", licence: "GNU LGPL 3.0", text: "" },
        { name: "QCoro", licence: "MIT", text: "" },
        { name: "nlohmann/json", licence: "MIT", text: "" },
        { name: "QtKeychain", licence: "BSD 3-Clause", text: "" },
        { name: "libqrencode", licence: "GNU LGPL 2.1", text: "" },
        { name: "ZXing-C++", licence: "Apache 2.0", text: "" },
        { name: "Inter", licence: "SIL Open Font License 1.1", text: App.bundledLicense("inter") },
        { name: "JetBrains Mono", licence: "Apache 2.0", text: App.bundledLicense("jetbrains-mono") },
        { name: "Material Icons", licence: "Apache 2.0", text: App.bundledLicense("material-icons") },
        { name: "flag-icons", licence: "MIT", text: App.bundledLicense("flag-icons") }
    ]

    Row {
        id: header
        anchors.left: parent.left
        anchors.leftMargin: 8
        y: 8
        spacing: 8
        AppButton {
            objectName: "licensesBack"
            kind: "text"
            iconName: page.LayoutMirroring.enabled ? "arrow_forward" : "arrow_back"
            text: ""
            Accessible.name: Strings.back
            onClicked: Overlays.pop()
        }
        AppText { text: Strings.licenses; role: "title"; anchors.verticalCenter: parent.verticalCenter }
    }

    AppText {
        id: application
        objectName: "licensesApplication"
        anchors { left: parent.left; right: parent.right; top: header.bottom; leftMargin: 16; rightMargin: 16; topMargin: 8 }
        visible: page.applicationName !== ""
        height: visible ? implicitHeight : 0
        text: page.applicationName + (page.applicationVersion !== "" ? " " + page.applicationVersion : "")
        role: "label"
        muted: true
    }

    ListView {
        id: list
        anchors { left: parent.left; right: parent.right; top: application.bottom; bottom: parent.bottom; margins: 16 }
        spacing: 10
        clip: true
        model: page.entries
        ScrollBar.vertical: ScrollBar {}
        delegate: AppCard {
            required property var modelData
            width: list.width
            contentItem: Column {
                spacing: 6
                AppText { width: parent.width; text: modelData.name; role: "label" }
                AppText { width: parent.width; text: modelData.licence; muted: true; role: "bodySmall" }
                AppText {
                    width: parent.width
                    visible: modelData.text !== ""
                    text: modelData.text
                    bound: TextBounds.whole // the bundled licences, of our own
                    role: "bodySmall"
                    font.family: Theme.monoFontFamily
                    muted: true
                }
            }
        }
    }
}
