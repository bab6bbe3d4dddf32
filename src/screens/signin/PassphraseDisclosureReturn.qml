import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// Brings back the disclosure of a new account's credentials, or of a passphrase made on the
// login-methods page, that a lock closed before the user confirmed saving it, as soon as the PIN
// screen is gone.
Item {
    id: root
    visible: false
    readonly property int gateView: App.gate.view

    function check() {
        if (PassphraseDisclosure.held && (gateView === AuthGate.Main || gateView === AuthGate.Login))
            Overlays.push(Qt.resolvedUrl("PassphraseSignupScreen.qml"), {})
        else if (PassphraseDisclosure.loginMethodsHeld && gateView === AuthGate.Main)
            Overlays.push(Qt.resolvedUrl("AuthMethodsScreen.qml"), {})
    }
    onGateViewChanged: Qt.callLater(root.check)
    Connections {
        target: PassphraseDisclosure
        function onHeldChanged() { Qt.callLater(root.check) }
    }
}
