import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The tunnel's DNS server (with its picker) and the IPv6 switch, locked while the tunnel runs.
AppCard {
    id: section
    objectName: "networkSettingsSection"
    padding: 0

    NetworkSettingsSectionModel {
        id: vm
        objectName: "networkModel"
        tunnel: App.tunnel
        // Comes after the picker has closed, out of the focus's way.
        onDnsErrorChanged: if (dnsError !== "") Announcer.say(dnsError)
        onCustomRefusedChanged: if (customRefused) Announcer.say(Strings.dnsCustomInvalid)
    }

    contentItem: Column {
        Item {
            objectName: "dnsRow"
            width: parent.width
            height: Math.max(64, dnsTexts.implicitHeight + 20)
            RowSurface {
                objectName: "dnsRowSurface"
                Accessible.name: Strings.dns
                Accessible.description: [vm.dnsShortLabel, vm.dnsError].filter(t => t !== "").join(" — ")
                onTapped: picker.open()
            }
            Icon { id: dnsIcon; name: "dns"; size: 22; color: Theme.muted; anchors.left: parent.left; anchors.leftMargin: 16; anchors.verticalCenter: parent.verticalCenter }
            Column {
                id: dnsTexts
                anchors.left: dnsIcon.right
                anchors.leftMargin: 14
                anchors.right: dnsValue.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                HelpfulTitle { anchors.left: parent.left; title: Strings.dns; body: Strings.helpDnsBody; whenToEnable: Strings.helpDnsWhen; maximumWidth: parent.width }
                AppText { width: parent.width; text: Strings.dnsDesc; muted: true; role: "bodySmall" }
                AppText {
                    objectName: "dnsError"
                    width: parent.width
                    visible: text !== ""
                    text: vm.dnsError
                    color: Theme.error
                    role: "bodySmall"
                }
            }
            AppText {
                id: dnsValue
                objectName: "dnsValue"
                anchors.right: chevron.left
                anchors.verticalCenter: parent.verticalCenter
                text: vm.dnsShortLabel
                muted: true
                wrapMode: Text.NoWrap
            }
            Icon { id: chevron; name: "chevron_right"; size: 20; color: Theme.muted; anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }
        Item {
            objectName: "ipv6Row"
            width: parent.width
            height: Math.max(64, ipv6Texts.implicitHeight + 20)
            Icon { id: ipv6Icon; name: "block"; size: 22; color: Theme.muted; anchors.left: parent.left; anchors.leftMargin: 16; anchors.verticalCenter: parent.verticalCenter }
            Column {
                id: ipv6Texts
                anchors.left: ipv6Icon.right
                anchors.leftMargin: 14
                anchors.right: ipv6Switch.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                HelpfulTitle {
                    anchors.left: parent.left // as wide as its content: placed at the start, also when mirrored
                    title: Strings.disableIPv6
                    body: Strings.helpDisableIpv6Body
                    whenToEnable: Strings.helpDisableIpv6When
                    maximumWidth: parent.width
                }
                AppText {
                    id: ipv6Subtitle
                    objectName: "ipv6Subtitle"
                    width: parent.width
                    text: vm.ipv6Locked ? Strings.disableIPv6LockedHint : Strings.disableIPv6Desc
                    muted: true
                    role: "bodySmall"
                }
            }
            AppSwitch {
                id: ipv6Switch
                objectName: "ipv6Switch"
                Accessible.name: Strings.disableIPv6
                Accessible.description: ipv6Subtitle.text // says why it cannot be changed while locked
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                enabled: !vm.ipv6Locked
                checked: vm.disableIPv6
                onToggled: {
                    const wanted = checked
                    checked = Qt.binding(() => vm.disableIPv6)
                    vm.setDisableIPv6(wanted)
                }
            }
        }
    }

    BottomSheet {
        id: picker
        objectName: "dnsPicker"
        title: Strings.dns
        fullHeight: true
        property string snapshot: ""
        onAboutToShow: { snapshot = vm.dnsUpstream; custom.text = ""; vm.clearCustomRefused() }
        // The sheet rises above an on-screen keyboard.
        bottomPadding: 20 + (Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0)

        AppText { width: parent.width; text: Strings.dns; role: "title"; bottomPadding: 8 }
        Repeater {
            model: vm.presets
            delegate: RadioRow {
                required property var modelData
                objectName: "dnsPreset_" + modelData.key
                icon: modelData.icon
                label: modelData.label
                detail: modelData.address
                checked: modelData.address === picker.snapshot
                onChosen: { vm.choosePreset(modelData.address); picker.close() }
            }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }
        Item {
            width: parent.width
            height: 72
            Icon { id: editIcon; name: "edit"; size: 22; color: Theme.muted; anchors.left: parent.left; anchors.verticalCenter: parent.verticalCenter }
            AppTextField {
                id: custom
                objectName: "dnsCustomField"
                anchors.left: editIcon.right
                anchors.leftMargin: 14
                anchors.right: apply.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                label: Strings.dnsCustom
                placeholderText: Strings.dnsCustomHint
                inputMethodHints: Qt.ImhPreferNumbers | Qt.ImhNoPredictiveText
                errorText: vm.customRefused ? Strings.dnsCustomInvalid : ""
                onTextEdited: vm.clearCustomRefused()
                onAccepted: if (vm.applyCustom(text)) picker.close()
            }
            AppButton {
                id: apply
                objectName: "dnsCustomApply"
                kind: "text"
                iconName: "check"
                Accessible.name: Strings.save
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                onClicked: if (vm.applyCustom(custom.text)) picker.close()
            }
        }
        AppText {
            objectName: "dnsCustomError"
            width: parent.width
            visible: vm.customRefused
            text: vm.customRefused ? Strings.dnsCustomInvalid : ""
            color: Theme.error
            role: "bodySmall"
            Accessible.role: Accessible.AlertMessage
        }
    }
}
