import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// What the root gate decided: progress while stored state loads, sign-in without a session, the PIN
// screen while locked, else the main screen (made anew each time, so it starts on its first
// destination).
Item {
    id: root
    objectName: "authGate"
    readonly property int view: App.gate.view

    PassphraseDisclosureReturn {}

    Loader {
        id: content
        objectName: "gateContent"
        anchors.fill: parent
        sourceComponent: root.view === AuthGate.Login ? login
                       : root.view === AuthGate.PinLock ? pinLock
                       : root.view === AuthGate.Main ? main : progress
    }

    Component { id: progress; ProgressView { objectName: "gateProgress" } }
    Component { id: login; LoginScreen {} }
    Component { id: pinLock; PinLockScreen {} }
    // The gate holds the account-configuration binder for exactly as long as this is shown.
    Component { id: main; MainScreen {} }
}
