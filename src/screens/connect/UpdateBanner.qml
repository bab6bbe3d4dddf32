import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// A newer client build exists: a tap opens its download, the close button puts this version off.
// Takes no room otherwise.
Item {
    id: banner
    objectName: "updateBanner"
    width: parent ? parent.width : 300
    visible: vm.shown
    implicitHeight: visible ? strip.implicitHeight : 0
    height: implicitHeight

    UpdateBannerModel {
        id: vm
        objectName: "updateBannerModel"
        updates: App.updates
        account: App.account
        language: App.languageCode
    }

    // Most starts have no newer build to offer: the strip is made the first time there is one, then
    // kept.
    Loader {
        id: strip
        width: parent.width
        active: vm.shown || item !== null
        sourceComponent: RoundRect {
            objectName: "updateStrip"
            implicitHeight: Math.max(texts.implicitHeight, 22) + 24
            radius: 14
            color: Theme.tertiaryContainer

            TapSurface {
                objectName: "updateStripTap"
                anchors.fill: parent
                radius: 14
                enabled: vm.canOpen
                Accessible.name: vm.title
                Accessible.description: Strings.updateBannerSubtitle
                onTapped: vm.openDownload()
            }
            Icon {
                id: icon
                name: "download"
                size: 22
                color: Theme.textOnTertiaryContainer
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                id: texts
                anchors.left: icon.right
                anchors.leftMargin: 10
                anchors.right: later.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                AppText {
                    objectName: "updateTitle"
                    width: parent.width
                    text: vm.title
                    role: "label"
                    color: Theme.textOnTertiaryContainer
                }
                AppText {
                    objectName: "updateSubtitle"
                    // No promise of a download that cannot be opened.
                    visible: vm.canOpen
                    width: parent.width
                    text: Strings.updateBannerSubtitle
                    role: "bodySmall"
                    color: Theme.asTextOn(Theme.alpha(Theme.textOnTertiaryContainer, 0.75), Theme.tertiaryContainer)
                    wrapMode: Text.NoWrap
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
            AppButton {
                id: later
                objectName: "updateLater"
                kind: "text"
                iconName: "close"
                text: ""
                accentColor: Theme.textOnTertiaryContainer
                leftPadding: 8
                rightPadding: 8
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                Accessible.name: Strings.updateLater
                ToolTip.visible: hovered
                ToolTip.text: Strings.updateLater
                ToolTip.delay: 500
                onClicked: vm.later()
            }
        }
    }
}
