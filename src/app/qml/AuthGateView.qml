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
    // A screen the gate put up, laid out: the window's keyboard rules give it the focus, as a page's.
    signal screenShown(Item screen)

    PassphraseDisclosureReturn {}

    Loader {
        id: content
        objectName: "gateContent"
        anchors.fill: parent
        source: root.view === AuthGate.Login ? "qrc:/Naveth/Screens/LoginScreen.qml"
              : root.view === AuthGate.PinLock ? "qrc:/Naveth/Screens/PinLockScreen.qml"
              : root.view === AuthGate.Main ? "qrc:/Naveth/Screens/MainScreen.qml" : ""
        onLoaded: {
            const screen = item
            Qt.callLater(() => { if (screen && content.item === screen) root.screenShown(screen) })
        }
    }

    Loader {
        anchors.fill: parent
        active: content.source == ""
        sourceComponent: App.account.secretStoreUnanswered ? noAnswer : progress
    }

    Component {
        id: progress
        ProgressView { objectName: "gateProgress" }
    }

    // A secret service that stays silent at start: the stored account is kept, and the user may ask
    // it again.
    Component {
        id: noAnswer
        Rectangle {
            objectName: "startupNoAnswer"
            color: Theme.scaffold
            PageStateView {
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 24 }
                topPadding: 0
                iconName: "lock"
                // A sign-out an earlier run did not finish waits for the store too: the account is not kept.
                // This is the next start: the sign-out's note says it waits for the store, not for a start.
                text: App.account.signOutUnfinished ? Strings.signOutNotFinishedNow
                      : App.account.secretStoreLocked ? Strings.startupStoreLocked : Strings.secretStoreNoAnswer
                buttonText: Strings.retry
                buttonName: "startupRetry"
                onButtonClicked: {
                    App.lock.recheckPin()
                    App.account.retryLoad()
                }
            }
        }
    }
}
