import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// Below the connect screen's header: the secret store did not take this sign-in, so the next start
// would be signed out. Retry asks the store to unlock and writes the session again. Takes no space
// otherwise.
Item {
    id: banner
    objectName: "sessionUnkeptBanner"
    width: parent ? parent.width : 300
    visible: App.account.sessionUnkept
    implicitHeight: visible ? box.implicitHeight : 0
    height: implicitHeight

    RoundRect {
        id: box
        visible: banner.visible
        width: parent.width
        implicitHeight: column.implicitHeight + 20
        radius: 12
        color: Theme.alpha(Theme.warning, 0.12)
        borderWidth: 1
        borderColor: Theme.alpha(Theme.warning, 0.4)
        Column {
            id: column
            anchors.left: parent.left
            anchors.leftMargin: 12
            y: 10
            width: parent.width - 24
            spacing: 2
            AppText {
                objectName: "sessionUnkeptText"
                width: parent.width
                text: Strings.sessionNotRemembered
                role: "bodySmall"
                Accessible.role: Accessible.AlertMessage
            }
            AppButton {
                objectName: "sessionUnkeptRetry"
                kind: "text"
                text: Strings.retry
                accentColor: Theme.primary
                topPadding: 4
                bottomPadding: 4
                onClicked: App.account.keepSession()
            }
        }
    }
}
