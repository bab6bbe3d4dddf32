import QtQuick
import Naveth.Widgets

// The flag of a country code from the bundled images; a code without an image gets the lettered box.
Item {
    id: root
    property string code
    implicitWidth: 28
    implicitHeight: 21
    readonly property bool hasImage: image.ready

    CountryFlagImage {
        id: image
        anchors.fill: parent
        source: Strings.isKnownCountry(root.code) ? ":/naveth/flags/" + root.code.toLowerCase() + ".svg" : ""
        visible: root.hasImage
    }
    Rectangle {
        anchors.fill: parent
        visible: root.hasImage
        radius: 3
        color: "transparent"
        border.width: 1
        border.color: Theme.alpha(Theme.outlineVariant, 0.8)
    }
    LocaleFlag {
        anchors.fill: parent
        visible: !root.hasImage
        languageCode: root.code.toUpperCase()
    }
}
