import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The Policies segment: the core's categories with their switches, the personal bypass domains
// with the domain dialog, and the legend.
Flickable {
    id: view
    objectName: "policiesView"
    contentHeight: column.implicitHeight + 24
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    PoliciesViewModel {
        id: vm
        objectName: "policiesModel"
        tunnel: App.tunnel
        // Reading it makes the object on first use (which notifies): read once, not bound.
        Component.onCompleted: policy = App.policy
        onMessage: (text, duration) => Overlays.showMessage(text, duration)
    }
    // After the first frame, and only while still shown.
    Timer { interval: 0; running: true; onTriggered: vm.opened() }

    function openDomainDialog(domain) {
        domainDialog.replace = domain
        domainDialog.open()
    }

    Column {
        id: column
        x: 16
        width: view.width - 32
        spacing: 10

        Rectangle {
            width: parent.width
            height: info.implicitHeight + 24
            radius: 12
            color: Theme.card
            border.width: 1
            border.color: Theme.outlineVariant
            clip: true
            Rectangle { anchors.left: parent.left; width: 3; height: parent.height; color: Theme.good }
            AppText {
                id: info
                anchors.left: parent.left
                anchors.leftMargin: 16
                y: 12
                width: parent.width - 28
                // Two pieces of one paragraph: the bold title runs into the muted body.
                textFormat: Text.StyledText
                text: "<b>" + escaped(Strings.rtTrafficRulesTitle) + "</b><font color=\"" + Theme.muted + "\">"
                      + escaped(Strings.rtTrafficRulesBody) + "</font>"
                function escaped(s) { return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;") }
            }
        }

        Item {
            width: parent.width
            height: 36
            AppText { text: Strings.rtRules; muted: true; anchors.left: parent.left; anchors.verticalCenter: parent.verticalCenter }
            AppButton {
                objectName: "addRuleButton"
                kind: "text"
                text: Strings.rtAddRule
                topPadding: 4
                bottomPadding: 4
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                onClicked: view.openDomainDialog("")
            }
        }

        AppText {
            objectName: "noRules"
            visible: vm.showNoRules
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: Strings.rtNoRules
            muted: true
        }

        Repeater {
            model: vm.categories
            delegate: PolicyRow {
                id: categoryRow
                required property var model
                objectName: "category_" + model.code
                iconName: model.icon
                title: model.name
                subtitle: model.description
                verdictText: model.verdictText
                verdictIcon: model.verdictIcon
                verdictTone: model.verdictTone
                AppSwitch {
                    objectName: "categorySwitch_" + categoryRow.model.code
                    Accessible.name: TextBounds.cut(categoryRow.model.name, TextBounds.line)
                    checked: categoryRow.model.on
                    onToggled: {
                        // The switch follows the refreshed status, not the tap.
                        const wanted = checked
                        checked = Qt.binding(() => categoryRow.model.on)
                        vm.setCategoryEnabled(categoryRow.model.code, wanted)
                    }
                }
            }
        }

        Repeater {
            model: vm.bypassDomains
            delegate: PolicyRow {
                id: domainRow
                required property string modelData
                objectName: "domain_" + modelData
                iconName: "public"
                title: modelData
                subtitle: Strings.rtBypassesVpn
                verdictText: Strings.rtDirect
                verdictIcon: "north_east"
                verdictTone: "text"
                AppButton {
                    objectName: "editDomain_" + domainRow.modelData
                    kind: "text"
                    iconName: "edit"
                    Accessible.name: Strings.rtEditDomain + " — " + domainRow.modelData
                    leftPadding: 6
                    rightPadding: 6
                    onClicked: view.openDomainDialog(domainRow.modelData)
                }
                AppButton {
                    objectName: "removeDomain_" + domainRow.modelData
                    kind: "text"
                    iconName: "close"
                    Accessible.name: Strings.deleteLabel + " — " + domainRow.modelData
                    leftPadding: 6
                    rightPadding: 6
                    onClicked: vm.removeDomain(domainRow.modelData)
                }
            }
        }

        Flow {
            width: parent.width
            spacing: 16
            Row {
                spacing: 4
                Icon { name: "public"; size: 16; color: Theme.textOnSurface }
                AppText { text: Strings.rtViaVpn; role: "bodySmall"; wrapMode: Text.NoWrap }
            }
            Row {
                spacing: 4
                Icon { name: "north_east"; size: 16; color: Theme.muted }
                AppText { text: Strings.rtDirect; muted: true; role: "bodySmall"; wrapMode: Text.NoWrap }
            }
            Row {
                spacing: 4
                Icon { name: "block"; size: 16; color: Theme.error }
                AppText { text: Strings.rtBlock; color: Theme.error; role: "bodySmall"; wrapMode: Text.NoWrap }
            }
        }
    }

    AppDialog {
        id: domainDialog
        objectName: "domainDialog"
        property string replace: ""
        title: replace === "" ? Strings.rtDirectDomain : Strings.rtEditDomain
        confirmText: Strings.save
        onAboutToShow: { field.text = replace; field.forceActiveFocus() }
        onOpened: field.forceActiveFocus()
        onAnswered: yes => { if (yes) vm.saveDomain(field.text.trim(), replace) }
        AppTextField {
            id: field
            objectName: "domainField"
            width: parent.width
            label: Strings.rtDomainLabel
            placeholderText: "example.com"
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            onAccepted: domainDialog.answer(true)
        }
        AppText { width: parent.width; text: Strings.rtDirectDomainHint; muted: true; role: "bodySmall" }
    }
}
