import QtQuick
import Naveth.Widgets

// A full-window, centred progress indicator.
Rectangle {
    color: Theme.scaffold
    Spinner {
        objectName: "progressSpinner"
        anchors.centerIn: parent
        size: 36
        color: Theme.primary
    }
}
