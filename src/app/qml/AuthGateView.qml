import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// What the root gate decided: progress while stored state loads, sign-in without a session, the PIN
// screen while locked, else the main screen (made anew each time, so it starts on its first
// destination). The screens are named by file, so that only the one shown is loaded: the main
// screen's destinations stay unread while the sign-in screen shows.
Item {
    id: root
    objectName: "authGate"
    readonly property int view: App.gate.view

    PassphraseDisclosureReturn {}

    Loader {
        id: content
        objectName: "gateContent"
        anchors.fill: parent
        // The gate holds the account-configuration binder for exactly as long as the main screen is
        // shown.
        source: root.view === AuthGate.Login ? "qrc:/Naveth/Screens/LoginScreen.qml"
              : root.view === AuthGate.PinLock ? "qrc:/Naveth/Screens/PinLockScreen.qml"
              : root.view === AuthGate.Main ? "qrc:/Naveth/Screens/MainScreen.qml" : ""
    }

    Loader {
        anchors.fill: parent
        active: content.source == ""
        sourceComponent: ProgressView { objectName: "gateProgress" }
    }
}
