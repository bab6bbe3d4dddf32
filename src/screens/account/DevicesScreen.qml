import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// "My devices": the devices registered for the tunnel and the removal of a device record. Pulling
// the list down fetches it again.
Rectangle {
    id: page
    objectName: "devicesScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    Component.onCompleted: forceActiveFocus()

    DevicesScreenModel {
        id: vm
        objectName: "devicesScreenModel"
        accountData: App.accountData
        onMessage: text => Overlays.showMessage(text, 0)
    }

    PageHeader {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        title: Strings.myDevices
        backName: "devicesBack"
        onBack: Overlays.pop()
    }

    ListView {
        id: list
        objectName: "deviceList"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        leftMargin: 16
        rightMargin: 16
        bottomMargin: 16
        visible: !vm.loading
        model: vm.rows
        spacing: 4
        clip: true
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (verticalOvershoot < -64) vm.reload()
        ScrollBar.vertical: ScrollBar {}

        header: PageStateView {
            objectName: vm.failed ? "deviceError" : "deviceEmpty"
            width: list.width - list.leftMargin - list.rightMargin
            visible: vm.failed || vm.rows.count === 0
            height: visible ? implicitHeight : 0
            iconName: vm.failed ? "error_outline" : "devices"
            iconColor: vm.failed ? Theme.error : Theme.muted
            text: vm.failed ? vm.errorText : Strings.deviceNone
            // Pulling is for the pointer: the keyboard retries here.
            buttonText: vm.failed ? Strings.retry : ""
            buttonName: "deviceRetry"
            onButtonClicked: vm.reload()
        }

        delegate: AppCard {
            id: tile
            required property var model
            required property int index
            objectName: "deviceRow" + index
            width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
            padding: 12
            contentItem: Item {
                implicitHeight: Math.max(40, texts.implicitHeight)
                Icon {
                    id: lead
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    name: "devices"
                    color: Theme.primary
                }
                Column {
                    id: texts
                    anchors { left: lead.right; leftMargin: 12; right: removeButton.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    spacing: 2
                    AppText {
                        objectName: "deviceTitle" + tile.index
                        width: parent.width
                        text: tile.model.title
                        font.weight: Font.DemiBold
                        wrapMode: Text.NoWrap
                        elide: Text.ElideRight
                    }
                    AppText {
                        objectName: "deviceLastSeen" + tile.index
                        width: parent.width
                        text: tile.model.lastSeen
                        role: "bodySmall"
                        muted: true
                    }
                }
                HeaderIconButton {
                    id: removeButton
                    objectName: "deviceRemove" + tile.index
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "delete_outline"
                    tooltip: Strings.deviceRevokeConfirm
                    accessibleName: Strings.deviceRevokeConfirm + " — " + tile.model.title
                    enabled: vm.removingId === ""
                    contentItem: Item {
                        Icon { anchors.centerIn: parent; visible: vm.removingId !== tile.model.id; name: "delete_outline"; size: 22; color: Theme.textOnSurface }
                        Spinner { anchors.centerIn: parent; visible: vm.removingId === tile.model.id; running: visible; size: 18; color: Theme.primary }
                    }
                    onClicked: page.confirmRemoval({ id: tile.model.id, title: tile.model.title })
                }
            }
        }
    }

    ProgressView {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        visible: vm.loading
    }

    property var pendingRemoval: null
    function confirmRemoval(device) {
        pendingRemoval = device
        removeDialog.message = Strings.deviceRevokeBody(device.title)
        removeDialog.open()
    }

    AppDialog {
        id: removeDialog
        objectName: "deviceRemoveDialog"
        confirmKind: "tonal"
        title: Strings.deviceRevokeTitle
        confirmText: Strings.deviceRevokeConfirm
        destructive: true
        onAnswered: yes => {
            const device = page.pendingRemoval
            page.pendingRemoval = null
            if (yes && device) vm.remove(device.id)
        }
    }
}
