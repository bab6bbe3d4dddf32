import QtQuick
import Naveth.Widgets

// A compact text button with a bold label, on an account banner.
AppButton {
    property color foreground: Theme.primary
    kind: "text"
    accentColor: foreground
    contentColor: foreground
    font.weight: Font.Bold
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
}
