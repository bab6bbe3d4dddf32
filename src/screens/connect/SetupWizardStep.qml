import QtQuick
import QtQuick.Controls
import Naveth.Widgets

// A question page of the setup assistant: the question, its explanation and the answer cards.
Flickable {
    id: step
    property string title
    property string body
    default property alias cards: cardColumn.data
    // Where the keyboard starts on this page.
    readonly property Item firstCard: cardColumn.children.length > 0 ? cardColumn.children[0] : null

    contentWidth: width
    contentHeight: column.implicitHeight + 32
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {}

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
        AppText { width: parent.width; text: step.title; font.pixelSize: 24 }
        Item { width: 1; height: 12 }
        AppText { width: parent.width; text: step.body }
        Item { width: 1; height: 20 }
        // The question names its answers' group: a reader says it as the focus enters the answers.
        Column {
            id: cardColumn
            width: parent.width
            spacing: 8
            Accessible.role: Accessible.Grouping
            Accessible.name: step.title
            Accessible.description: step.body
        }
    }
}
