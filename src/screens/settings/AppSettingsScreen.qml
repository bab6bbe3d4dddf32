import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The Settings tab: seven sections of rows, each row bound to the one state object that it shows.
// Every change goes straight to that object; there is no Save step.
Rectangle {
    id: screen
    objectName: "appSettingsScreen"
    color: Theme.scaffold

    AppSettingsScreenModel {
        id: vm
        objectName: "appSettingsModel"
        tunnel: App.tunnel
        lock: App.lock
        theme: App.theme
        locale: App.locale
        // Reading it makes the update object, if nothing has yet.
        updates: App.updates
        account: App.account
        languageCode: App.languageCode
    }

    function push(file) { Overlays.push(Qt.resolvedUrl(file), {}) }

    component SectionHeader: AppText {
        width: parent ? parent.width : 0
        role: "titleSmall"
        font.weight: Font.DemiBold
        muted: true
        topPadding: 20
        bottomPadding: 8
        leftPadding: 4
    }

    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: Theme.outlineVariant
    }

    // A row's leading icon, its title (with a help button when the row has help) and subtitle, and
    // whatever sits at its end. A row with `tappable` set reacts to taps anywhere but the help button.
    component SettingsRow: Item {
        id: row
        property string icon
        property string title
        property string helpBody
        property string helpWhen
        property string subtitle
        property string subtitleName
        // The value shown at the row's end, read with the row.
        property string value
        property bool tappable: false
        default property alias trailing: end.data
        signal tapped()

        width: parent ? parent.width : 0
        implicitHeight: Math.max(64, texts.implicitHeight + 20)
        height: implicitHeight

        RowSurface {
            objectName: row.objectName !== "" ? row.objectName + "Surface" : ""
            enabled: row.tappable
            Accessible.name: row.title
            Accessible.description: [row.subtitle, row.value].filter(t => t !== "").join(" — ")
            onTapped: row.tapped()
        }
        Icon {
            id: leading
            name: row.icon
            size: 22
            color: Theme.muted
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            id: texts
            anchors.left: leading.right
            anchors.leftMargin: 14
            anchors.right: end.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            HelpfulTitle {
                objectName: row.objectName + "Title"
                anchors.left: parent.left // as wide as its content: placed at the start, also when mirrored
                visible: row.helpBody !== ""
                title: row.title
                body: row.helpBody
                whenToEnable: row.helpWhen
                maximumWidth: parent.width
            }
            AppText {
                visible: row.helpBody === ""
                width: parent.width
                text: row.title
                role: "label"
                font.weight: Font.Medium
            }
            AppText {
                objectName: row.subtitleName
                visible: text !== ""
                width: parent.width
                text: row.subtitle
                muted: true
                role: "bodySmall"
            }
        }
        Row {
            id: end
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
        }
    }

    component Chevron: Icon { name: "chevron_right"; size: 20; color: Theme.muted; anchors.verticalCenter: parent ? parent.verticalCenter : undefined }

    component TrailingText: AppText {
        muted: true
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        width: Math.min(implicitWidth, 180)
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    }

    // A switch that shows `value` and reports the wanted one; the state object decides what it shows.
    component RowSwitch: AppSwitch {
        id: toggle
        property bool value
        signal wanted(bool on)
        checked: value
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        onToggled: {
            const on = checked
            checked = Qt.binding(() => toggle.value)
            toggle.wanted(on)
        }
    }

    Flickable {
        id: list
        objectName: "settingsList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: Math.min(parent.width - 32, 720)
            anchors.horizontalCenter: parent.horizontalCenter
            // Clear of the connection status bar that lies over the top.
            topPadding: Theme.statusBarHeight + 16

            AppText { objectName: "settingsTitle"; width: parent.width; text: Strings.tabSettings; role: "title"; font.pixelSize: 24 }

            SectionHeader { text: Strings.connection }
            AppCard {
                width: parent.width
                padding: 0
                contentItem: Column {
                    SettingsRow {
                        objectName: "vpnModeRow"
                        icon: "vpn_lock"
                        title: Strings.vpnMode
                        helpBody: Strings.helpVpnModeBody
                        helpWhen: Strings.helpVpnModeWhen
                        subtitle: Strings.vpnModeDesc
                        RowSwitch { objectName: "vpnModeSwitch"; Accessible.name: Strings.vpnMode; value: vm.desktopVpnEnabled; onWanted: on => vm.setDesktopVpnEnabled(on) }
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "autoConnectRow"
                        icon: "play_circle_outline"
                        title: Strings.autoConnect
                        helpBody: Strings.helpAutoConnectBody
                        helpWhen: Strings.helpAutoConnectWhen
                        subtitle: Strings.autoConnectDesc
                        RowSwitch { objectName: "autoConnectSwitch"; Accessible.name: Strings.autoConnect; value: vm.autoConnect; onWanted: on => vm.setAutoConnect(on) }
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "autostartRow"
                        icon: "power_settings_new"
                        title: Strings.autostart
                        helpBody: Strings.helpAutostartBody
                        helpWhen: Strings.helpAutostartWhen
                        // A change that failed says why here, by its switch.
                        subtitle: vm.autostartError !== "" ? vm.autostartError : Strings.autostartDesc
                        subtitleName: "autostartSubtitle"
                        RowSwitch { objectName: "autostartSwitch"; Accessible.name: Strings.autostart; value: vm.autostart; onWanted: on => vm.setAutostart(on) }
                    }
                }
            }

            SectionHeader { text: Strings.security }
            AppCard {
                width: parent.width
                padding: 0
                contentItem: Column {
                    SettingsRow {
                        objectName: "killSwitchRow"
                        icon: "shield"
                        title: Strings.killSwitch
                        helpBody: Strings.helpKillSwitchBody
                        helpWhen: Strings.helpKillSwitchWhen
                        subtitle: Strings.killSwitchDesc
                        RowSwitch { objectName: "killSwitchSwitch"; Accessible.name: Strings.killSwitch; value: vm.killSwitch; onWanted: on => vm.setKillSwitch(on) }
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "systemKillSwitchRow"
                        icon: "security"
                        title: Strings.systemKillSwitch
                        helpBody: Strings.helpSystemKillSwitchBody
                        helpWhen: Strings.helpSystemKillSwitchWhen
                        subtitle: Strings.systemKillSwitchDesc
                        RowSwitch { objectName: "systemKillSwitchSwitch"; Accessible.name: Strings.systemKillSwitch; value: vm.systemKillSwitch; onWanted: on => vm.setSystemKillSwitch(on) }
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "appLockRow"
                        icon: "lock_outline"
                        title: Strings.lockAppLock
                        helpBody: Strings.helpAppLockBody
                        helpWhen: Strings.helpAppLockWhen
                        subtitle: vm.appLockSubtitle
                        subtitleName: "appLockSubtitle"
                        tappable: true
                        onTapped: screen.push("AppLockSettingsScreen.qml")
                        Chevron {}
                    }
                }
            }

            SectionHeader { text: Strings.network }
            NetworkSettingsSection { width: parent.width }

            SectionHeader { text: Strings.appearance }
            AppCard {
                width: parent.width
                padding: 0
                contentItem: Column {
                    SettingsRow {
                        objectName: "themeRow"
                        icon: "palette"
                        title: Strings.theme
                        tappable: true
                        onTapped: themePicker.open()
                        value: vm.themeLabel
                        TrailingText { objectName: "themeValue"; text: vm.themeLabel }
                        Chevron {}
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "languageRow"
                        icon: "language"
                        title: Strings.language
                        tappable: true
                        onTapped: languagePicker.open()
                        value: vm.languageLabel
                        TrailingText { objectName: "languageValue"; text: vm.languageLabel }
                        Chevron {}
                    }
                }
            }

            SectionHeader { text: Strings.advanced }
            AppCard {
                width: parent.width
                padding: 0
                contentItem: SettingsRow {
                    objectName: "fingerprintRow"
                    icon: "fingerprint"
                    title: Strings.fingerprintOverride
                    helpBody: Strings.helpTlsFingerprintBody
                    helpWhen: Strings.helpTlsFingerprintWhen
                    subtitle: vm.fingerprintSubtitle
                    subtitleName: "fingerprintSubtitle"
                    tappable: true
                    onTapped: fingerprintPicker.open()
                    Chevron {}
                }
            }

            SectionHeader { text: Strings.diagnostics }
            AppCard {
                width: parent.width
                padding: 0
                contentItem: SettingsRow {
                    objectName: "speedTestRow"
                    icon: "speed"
                    title: Strings.speedTest
                    subtitle: Strings.speedTestDesc
                    tappable: true
                    onTapped: screen.push("SpeedTestScreen.qml")
                    Chevron {}
                }
            }

            SectionHeader { text: Strings.about }
            AppCard {
                width: parent.width
                padding: 0
                contentItem: Column {
                    SettingsRow {
                        objectName: "versionRow"
                        icon: "info_outline"
                        title: Strings.version
                        TrailingText { objectName: "versionValue"; text: vm.versionText }
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "updateRow"
                        icon: "system_update"
                        title: Strings.updateCheckTitle
                        subtitle: vm.updateSubtitle
                        subtitleName: "updateSubtitle"
                        tappable: !vm.updateRefused
                        onTapped: vm.tapUpdate()
                        Spinner {
                            objectName: "updateSpinner"
                            visible: vm.updateChecking
                            running: visible
                            size: 16
                            color: Theme.primary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Icon {
                            objectName: "updateDownloadIcon"
                            visible: vm.updateDownloadable
                            name: "download"
                            size: 22
                            color: Theme.primary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "logsRow"
                        icon: "article"
                        title: Strings.logs
                        subtitle: Strings.logsDesc
                        tappable: true
                        onTapped: screen.push("LogScreen.qml")
                        Chevron {}
                    }
                    Divider {}
                    SettingsRow {
                        objectName: "licensesRow"
                        icon: "description"
                        title: Strings.licenses
                        tappable: true
                        onTapped: Overlays.push("qrc:/Naveth/Shell/LicensesPage.qml",
                                                { applicationName: App.title, applicationVersion: vm.versionText })
                        Chevron {}
                    }
                }
            }
        }
    }

    BottomSheet {
        id: themePicker
        objectName: "themePicker"
        title: Strings.theme
        property int snapshot: 0
        onAboutToShow: snapshot = vm.themeMode

        AppText { width: parent.width; text: Strings.theme; role: "title"; bottomPadding: 8 }
        Repeater {
            // In the order of ThemeProvider.Mode: system, light, dark.
            model: [
                { label: Strings.themeAuto, icon: "brightness_auto" },
                { label: Strings.themeLight, icon: "light_mode" },
                { label: Strings.themeDark, icon: "dark_mode" }
            ]
            delegate: RadioRow {
                required property int index
                required property var modelData
                objectName: "themeChoice" + index
                icon: modelData.icon
                label: modelData.label
                checked: index === themePicker.snapshot
                onChosen: { vm.chooseTheme(index); themePicker.close() }
            }
        }
    }

    BottomSheet {
        id: languagePicker
        objectName: "languagePicker"
        title: Strings.language
        property string snapshot: ""
        onAboutToShow: snapshot = vm.chosenLanguage

        AppText { width: parent.width; text: Strings.language; role: "title"; bottomPadding: 8 }
        RadioRow {
            objectName: "languageChoice_system"
            icon: "language"
            label: "System"
            checked: languagePicker.snapshot === ""
            onChosen: { vm.chooseLanguage(""); languagePicker.close() }
        }
        Repeater {
            model: vm.languageRows
            delegate: RadioRow {
                required property var modelData
                objectName: "languageChoice_" + modelData.code
                flagCode: modelData.code
                label: modelData.label
                checked: modelData.code === languagePicker.snapshot
                onChosen: { vm.chooseLanguage(modelData.code); languagePicker.close() }
            }
        }
    }

    BottomSheet {
        id: fingerprintPicker
        objectName: "fingerprintPicker"
        title: Strings.fingerprintOverrideTitle
        fullHeight: true
        property string snapshot: ""
        property string choosing: ""
        onAboutToShow: snapshot = vm.fingerprintOverride

        AppText { width: parent.width; text: Strings.fingerprintOverrideTitle; role: "title"; bottomPadding: 8 }
        Repeater {
            model: vm.fingerprintRows
            delegate: RadioRow {
                required property var modelData
                objectName: "fingerprintChoice_" + (modelData.value === "" ? "auto" : modelData.value)
                label: modelData.label
                checked: modelData.value === fingerprintPicker.snapshot
                busy: vm.fingerprintBusy && modelData.value === fingerprintPicker.choosing
                onChosen: {
                    fingerprintPicker.choosing = modelData.value
                    vm.chooseFingerprint(modelData.value)
                }
            }
        }
        Connections {
            target: vm
            function onFingerprintStored() { if (fingerprintPicker.opened) fingerprintPicker.close() }
        }
    }
}
