import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// Below the connect screen's header: the kill switch could not be armed, or it blocks traffic while
// the tunnel is down (with an explanation and a way to switch it off). Takes no space otherwise.
Item {
    id: banner
    objectName: "killSwitchWarningBanner"
    readonly property string kind: vm.kind
    width: parent ? parent.width : 300
    visible: kind !== ""
    implicitHeight: visible && content.item ? content.item.implicitHeight : 0
    height: implicitHeight

    KillSwitchWarningBannerModel {
        id: vm
        objectName: "killSwitchWarningModel"
        tunnel: App.tunnel
    }

    // Most runs never warn: the warnings are made the first time there is one, then kept.
    Loader {
        id: content
        width: parent.width
        active: banner.kind !== ""
        onLoaded: active = true
        sourceComponent: Item {
            implicitHeight: banner.kind === "unarmed" ? unarmed.implicitHeight : blocking.implicitHeight

            RoundRect {
                id: unarmed
                objectName: "killSwitchUnarmedBanner"
                visible: banner.kind === "unarmed"
                width: parent.width
                implicitHeight: unarmedColumn.implicitHeight + 24
                radius: 12
                color: Theme.alpha(Theme.error, 0.12)
                borderWidth: 1
                borderColor: Theme.alpha(Theme.error, 0.4)
                Icon {
                    id: unarmedIcon
                    name: "remove_moderator"
                    size: 22
                    color: Theme.error
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    y: 12
                }
                Column {
                    id: unarmedColumn
                    anchors.left: unarmedIcon.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    y: 12
                    spacing: 4
                    AppText { width: parent.width; text: Strings.killSwitchUnarmedTitle; role: "label" }
                    AppText { width: parent.width; text: Strings.killSwitchUnarmedBody; role: "bodySmall"; opacity: 0.8 }
                    AppText {
                        objectName: "killSwitchUnarmedError"
                        width: parent.width
                        visible: vm.errorText !== ""
                        text: vm.errorText
                        role: "bodySmall"
                        font.family: Theme.monoFontFamily
                        opacity: 0.6
                    }
                }
            }

            RoundRect {
                id: blocking
                objectName: "killSwitchBlockingBanner"
                visible: banner.kind === "blocking"
                width: parent.width
                implicitHeight: blockingColumn.implicitHeight + 20
                radius: 12
                color: Theme.alpha(Theme.warning, 0.12)
                borderWidth: 1
                borderColor: Theme.alpha(Theme.warning, 0.4)
                Column {
                    id: blockingColumn
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    y: 10
                    width: parent.width - 24
                    spacing: 2
                    Row {
                        width: parent.width
                        spacing: 10
                        Icon { id: shield; name: "shield"; size: 22; color: "#FF8F00" }
                        AppText {
                            width: parent.width - shield.width - 10
                            text: Strings.killSwitchActiveBanner
                            role: "label"
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    // The two actions wrap to a second line when they do not fit one. Their labels read
                    // on the banner's tint, where the page's text colours do not.
                    Flow {
                        width: parent.width
                        spacing: 4
                        AppButton {
                            objectName: "killSwitchExplain"
                            kind: "text"
                            text: Strings.whatDoesItMean
                            accentColor: Theme.primary
                            contentColor: Theme.asTextOn(accentColor, blocking.color)
                            topPadding: 4
                            bottomPadding: 4
                            onClicked: explanation.open()
                        }
                        AppButton {
                            objectName: "killSwitchDisableTemporarily"
                            kind: "text"
                            text: Strings.killSwitchTemporaryDisable
                            accentColor: Theme.error
                            contentColor: Theme.asTextOn(accentColor, blocking.color)
                            topPadding: 4
                            bottomPadding: 4
                            onClicked: confirmation.open()
                        }
                    }
                }
            }

            // Only the blocking warning opens these, so they come with it.
            AppDialog {
                id: explanation
                objectName: "killSwitchExplanation"
                title: Strings.killSwitchExplainTitle
                message: Strings.killSwitchExplainBody
                confirmText: Strings.killSwitchTemporaryDisable
                destructive: true
                onAnswered: yes => { if (yes) confirmation.open() }
            }

            AppDialog {
                id: confirmation
                objectName: "killSwitchConfirmation"
                confirmKind: "filled"
                title: Strings.killSwitchTemporaryDisable
                message: Strings.killSwitchTemporaryDisableConfirm
                confirmText: Strings.killSwitchDisable
                destructive: true
                onAnswered: yes => { if (yes) vm.disableKillSwitch() }
            }
        }
    }
}
