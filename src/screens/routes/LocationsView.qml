import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The Locations segment: Auto, the countries by best score, their servers on a paid plan, and the
// latency refresh.
Flickable {
    id: view
    objectName: "locationsView"
    contentHeight: column.implicitHeight + 24
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    function tint(tone) {
        return tone === "good" ? Theme.good : tone === "warning" ? Theme.warning
             : tone === "bad" ? Theme.bad : Theme.muted
    }

    // A row of the list: Up and Down move between the rows (the window scrolls the row the keyboard
    // reaches into view, as everywhere).
    component ListRow: TapSurface {
        id: row
        readonly property bool locationsRow: true
        Accessible.role: Accessible.RadioButton
        Accessible.checkable: true
        Keys.onUpPressed: view.moveFocus(row, false)
        Keys.onDownPressed: view.moveFocus(row, true)
    }
    // The next row along the Tab order, stopping at either end of the list.
    function moveFocus(from, forward) {
        for (let item = from.nextItemInFocusChain(forward); item && item !== from; item = item.nextItemInFocusChain(forward)) {
            let inList = false
            for (let p = item; p && !inList; p = p.parent)
                inList = p === column
            if (!inList)
                return
            if (item.locationsRow === true) {
                item.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                return
            }
        }
    }

    LocationsViewModel {
        id: vm
        objectName: "locationsModel"
        account: App.account
        tunnel: App.tunnel
        onMessage: (text, duration) => Overlays.showMessage(text, duration)
    }

    Column {
        id: column
        x: 16
        width: view.width - 32
        spacing: 10

        ListRow {
            objectName: "autoCard"
            width: parent.width
            height: 64
            radius: 14
            Accessible.name: Strings.rtAuto
            Accessible.description: Strings.rtWePickFastest
            Accessible.checked: vm.autoChosen
            onTapped: vm.chooseAuto()
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: vm.autoChosen ? Theme.alpha(Theme.good, 0.06) : Theme.card
                border.width: vm.autoChosen ? 1.5 : 1
                border.color: vm.autoChosen ? Theme.good : Theme.outline
            }
            Icon { id: autoGlobe; name: "public"; size: 26; color: Theme.good; anchors.left: parent.left; anchors.leftMargin: 16; anchors.verticalCenter: parent.verticalCenter }
            Column {
                anchors.left: autoGlobe.right
                anchors.leftMargin: 12
                anchors.right: autoCheck.left
                anchors.verticalCenter: parent.verticalCenter
                Row {
                    width: parent.width
                    spacing: 6
                    AppText { text: Strings.rtAuto; font.weight: Font.Bold; wrapMode: Text.NoWrap }
                    AppText {
                        text: Strings.rtRecommended
                        color: Theme.goodText
                        role: "bodySmall"
                        font.weight: Font.DemiBold
                        wrapMode: Text.NoWrap
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                AppText { width: parent.width; text: Strings.rtWePickFastest; muted: true; role: "bodySmall" }
            }
            Icon {
                id: autoCheck
                name: "check_circle"
                size: 22
                color: Theme.good
                visible: vm.autoChosen
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        AppText {
            objectName: "pickHint"
            width: parent.width
            text: vm.paid ? Strings.rtPickHint : Strings.rtPickHintPro
            muted: true
            role: "bodySmall"
        }

        AppButton {
            anchors.left: parent.left
            objectName: "refreshPings"
            kind: "outlined"
            busy: vm.pinging
            busyKeepsLabel: true
            iconName: "network_ping"
            text: vm.pinging ? Strings.rtPinging : Strings.rtRefreshPings
            topPadding: 6
            bottomPadding: 6
            onClicked: vm.refreshPings()
        }

        Spinner {
            objectName: "locationsLoading"
            visible: vm.loadState === "loading"
            running: visible
            color: Theme.primary
            anchors.horizontalCenter: parent.horizontalCenter
        }

        Column {
            objectName: "locationsFailed"
            visible: vm.loadState === "failed"
            width: parent.width
            spacing: 6
            AppText { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: Strings.rtLoadLocationsFailed; muted: true }
            AppButton {
                objectName: "locationsRetry"
                kind: "text"
                text: Strings.retry
                anchors.horizontalCenter: parent.horizontalCenter
                onClicked: vm.retry()
            }
        }

        AppText {
            objectName: "noLocations"
            visible: vm.loadState === "ready" && vm.countries.count === 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: Strings.rtNoLocations
            muted: true
        }

        Repeater {
            model: vm.countries
            delegate: Rectangle {
                id: card
                required property var model
                objectName: "country_" + model.code
                width: column.width
                implicitHeight: header.height + (model.open ? servers.implicitHeight + 8 : 0)
                height: implicitHeight
                radius: 14
                color: model.highlighted ? Theme.alpha(Theme.good, 0.08) : Theme.card
                border.width: model.highlighted ? 1.5 : 1
                border.color: model.highlighted ? Theme.good : Theme.outline

                ListRow {
                    id: header
                    objectName: "countryHeader_" + card.model.code
                    width: parent.width
                    height: 62
                    radius: 14
                    Accessible.name: TextBounds.cut(card.model.name, TextBounds.line)
                    Accessible.checked: card.model.chosen
                    onTapped: vm.chooseCountry(card.model.code)
                    CountryFlag {
                        id: flag
                        code: card.model.upperCode
                        width: 26
                        height: 18
                        anchors.left: parent.left
                        anchors.leftMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Column {
                        anchors.left: flag.right
                        anchors.leftMargin: 12
                        anchors.right: trailing.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Row {
                            width: parent.width
                            spacing: 6
                            AppText {
                                id: countryName
                                width: Math.min(implicitWidth, parent.width - codeText.width - 6)
                                text: card.model.name
                                font.weight: Font.Bold
                                wrapMode: Text.NoWrap
                                maximumLineCount: 1
                                elide: Text.ElideRight
                            }
                            AppText {
                                id: codeText
                                text: card.model.upperCode
                                muted: true
                                role: "bodySmall"
                                font.weight: Font.DemiBold
                                wrapMode: Text.NoWrap
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        Row {
                            width: parent.width // a Column leaves its rows at the left; full width mirrors
                            spacing: 8
                            Rectangle {
                                width: 8
                                height: 8
                                radius: 4
                                color: view.tint(card.model.scoreTone)
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            PingChip {
                                objectName: "countryPing_" + card.model.code
                                visible: card.model.hasBest
                                text: card.model.bestText
                                tone: card.model.bestTone
                            }
                        }
                    }
                    Row {
                        id: trailing
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Icon {
                            visible: card.model.chosen
                            name: "check_circle"
                            size: 22
                            color: Theme.good
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        AppButton {
                            objectName: "expand_" + card.model.code
                            visible: card.model.canOpen
                            kind: "text"
                            iconName: card.model.open ? "expand_less" : "expand_more"
                            // Qt 6.4 has no expanded state: a real toggle, on while the list shows (the
                            // button overwrites Accessible.checkable/checked with its own).
                            checkable: true
                            checked: card.model.open
                            Accessible.name: Strings.rtCountryServers(card.model.name)
                            leftPadding: 6
                            rightPadding: 6
                            onClicked: vm.toggleCountry(card.model.code)
                        }
                    }
                }

                Column {
                    id: servers
                    visible: card.model.open
                    anchors.top: header.bottom
                    width: parent.width
                    // Counted, so that new pings or a new choice update the rows in place and the
                    // keyboard's focus stays on its row.
                    Repeater {
                        model: card.model.open ? card.model.servers.length : 0
                        delegate: ListRow {
                            id: serverRow
                            required property int index
                            // A shorter list can reach a row before the count removes it.
                            readonly property var modelData: card.model.servers[index] ?? ({})
                            objectName: "server_" + modelData.id
                            width: servers.width
                            height: 52
                            Accessible.name: TextBounds.cut(modelData.name ?? "", TextBounds.line)
                            Accessible.description: TextBounds.cut(modelData.detail ?? "", TextBounds.line)
                            Accessible.checked: modelData.chosen
                            onTapped: vm.chooseServer(card.model.code, modelData.id)
                            Rectangle {
                                id: serverDot
                                width: 8
                                height: 8
                                radius: 4
                                anchors.left: parent.left
                                anchors.leftMargin: 24
                                color: view.tint(serverRow.modelData.scoreTone)
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Column {
                                anchors.left: serverDot.right
                                anchors.leftMargin: 14
                                anchors.right: serverTrailing.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                AppText {
                                    width: parent.width
                                    text: serverRow.modelData.name
                                    wrapMode: Text.NoWrap
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                }
                                AppText {
                                    objectName: "serverDetail_" + serverRow.modelData.id
                                    width: parent.width
                                    text: serverRow.modelData.detail
                                    muted: true
                                    role: "bodySmall"
                                    wrapMode: Text.NoWrap
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                }
                            }
                            Row {
                                id: serverTrailing
                                anchors.right: parent.right
                                anchors.rightMargin: 16
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 6
                                PingChip {
                                    objectName: "serverPing_" + serverRow.modelData.id
                                    visible: serverRow.modelData.hasPing
                                    text: serverRow.modelData.pingText
                                    tone: serverRow.modelData.pingTone
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Icon {
                                    visible: serverRow.modelData.chosen
                                    name: "check"
                                    size: 20
                                    color: Theme.good
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
