import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The first of the service's notices, coloured by its style, with an optional call to action and an
// optional close button. Takes no room without one.
Item {
    id: banner
    objectName: "announcementBanner"
    width: parent ? parent.width : 300
    visible: vm.shown
    implicitHeight: visible ? strip.implicitHeight : 0
    height: implicitHeight

    AnnouncementBannerModel {
        id: vm
        objectName: "announcementBannerModel"
        announcements: App.announcements
        language: App.languageCode
    }

    readonly property color background: vm.tone === "success" ? Theme.successContainer
                                      : vm.tone === "warning" ? Theme.warningContainer : Theme.primaryContainer
    readonly property color foreground: vm.tone === "success" ? Theme.textOnSuccessContainer
                                      : vm.tone === "warning" ? Theme.textOnWarningContainer
                                      : Theme.textOnPrimaryContainer
    readonly property string iconName: vm.tone === "success" ? "celebration"
                                     : vm.tone === "warning" ? "warning" : "campaign"

    // Most starts have no notice to show: the strip is made the first time there is one, then kept.
    Loader {
        id: strip
        width: parent.width
        active: vm.shown || item !== null
        sourceComponent: RoundRect {
            objectName: "announcementStrip"
            implicitHeight: Math.max(texts.implicitHeight, 22) + 24
            radius: 14
            color: banner.background

            Icon {
                id: icon
                objectName: "announcementIcon"
                name: banner.iconName
                size: 22
                color: banner.foreground
                anchors.left: parent.left
                anchors.leftMargin: 12
                y: 12
            }
            Column {
                id: texts
                anchors.left: icon.right
                anchors.leftMargin: 10
                anchors.right: close.visible ? close.left : parent.right
                anchors.rightMargin: close.visible ? 2 : 12
                y: 12
                spacing: 2
                AppText {
                    objectName: "announcementTitle"
                    width: parent.width
                    text: vm.title
                    color: banner.foreground
                    // 13.5 px, given in points (96 dpi logical): a pixel size is whole, and set it wins.
                    font.pixelSize: 0
                    font.pointSize: 13.5 * 72 / 96
                    font.weight: Font.DemiBold
                }
                AppText {
                    objectName: "announcementBody"
                    width: parent.width
                    visible: vm.body !== ""
                    text: vm.body
                    color: Theme.asTextOn(Theme.alpha(banner.foreground, 0.9), banner.background)
                    font.pixelSize: 12
                }
                AppButton {
                    anchors.left: parent.left
                    objectName: "announcementAction"
                    labelMaxWidth: parent.width
                    visible: vm.hasAction
                    kind: "text"
                    text: vm.actionLabel
                    accentColor: banner.foreground
                    contentColor: banner.foreground
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    leftPadding: 0
                    rightPadding: 0
                    topPadding: 4
                    bottomPadding: 4
                    onClicked: vm.openAction()
                }
            }
            AppButton {
                id: close
                objectName: "announcementDismiss"
                visible: vm.dismissible
                kind: "text"
                iconName: "close"
                text: ""
                accentColor: banner.foreground
                leftPadding: 8
                rightPadding: 8
                anchors.right: parent.right
                anchors.rightMargin: 4
                y: 4
                Accessible.name: Strings.close
                ToolTip.visible: hovered
                ToolTip.text: Strings.close
                ToolTip.delay: 500
                onClicked: vm.dismiss()
            }
        }
    }
}
