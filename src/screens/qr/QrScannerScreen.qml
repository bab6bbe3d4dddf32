import QtQuick
import QtMultimedia
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The camera scanner. Pushed with `mode` (a QrScanMode value) and `resultHandler`, a function that
// receives the first scanned text the mode accepts once the page has closed; leaving by the back
// arrow calls nothing. Without a camera the page stays open and never returns a text.
Rectangle {
    id: page
    objectName: "qrScannerScreen"
    property int mode: QrScanMode.Either
    property var resultHandler: null
    color: "black"
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    // The focus rests on the page itself, which says nothing: its title, what to do and whether there
    // is a camera at all are heard as it opens, and a camera that comes or goes later is heard too.
    Component.onCompleted: {
        Announcer.say(Strings.scanQr)
        Announcer.say(Strings.scanQrHint)
        if (!scanner.available) Announcer.say(Strings.scanQrNoCamera)
        forceActiveFocus()
    }

    QrScannerScreenModel {
        id: vm
        objectName: "qrScannerModel"
        mode: page.mode
        onAccepted: text => {
            const handler = page.resultHandler
            Overlays.pop()
            if (typeof handler === "function") handler(text)
        }
    }

    QrCameraScanner {
        id: scanner
        objectName: "qrCameraScanner"
        videoOutput: preview
        active: true
        onDetected: texts => vm.offer(texts)
        onAvailableChanged: Announcer.say(available ? Strings.scanQrHint : Strings.scanQrNoCamera)
    }

    VideoOutput {
        id: preview
        objectName: "qrScannerPreview"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
    }

    // The frame to hold the code in.
    Rectangle {
        objectName: "qrScannerFrame"
        width: 260
        height: 260
        anchors.centerIn: parent
        radius: 16
        color: "transparent"
        border.width: 2
        border.color: Theme.alpha(Theme.primary, 0.7)
        Column {
            objectName: "qrScannerNoCamera"
            visible: !scanner.available
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 8
            Icon {
                name: "videocam_off"
                size: 48
                color: Theme.alpha("white", 0.6)
                anchors.horizontalCenter: parent.horizontalCenter
            }
            Text {
                objectName: "qrScannerNoCameraText"
                width: parent.width
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: 15
                color: "white"
                text: Strings.scanQrNoCamera
            }
        }
    }

    Text {
        objectName: "qrScannerHint"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 60
        width: Math.min(parent.width - 32, implicitWidth)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: 15
        color: "white"
        style: Text.Raised
        styleColor: Qt.rgba(0, 0, 0, 0.6)
        text: Strings.scanQrHint
    }

    // App bar: back, title, torch and camera switch.
    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        color: Qt.rgba(0, 0, 0, 0.35)
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            AppButton {
                objectName: "qrScannerBack"
                kind: "text"
                accentColor: "white"
                text: ""
                iconName: page.LayoutMirroring.enabled ? "arrow_forward" : "arrow_back"
                Accessible.name: Strings.back
                onClicked: Overlays.pop()
            }
            AppText {
                text: Strings.scanQr
                role: "title"
                color: "white"
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            AppButton {
                objectName: "qrScannerTorch"
                kind: "text"
                accentColor: "white"
                text: ""
                iconName: scanner.torchOn ? "flash_off" : "flash_on"
                Accessible.name: Strings.torch
                enabled: scanner.torchSupported
                onClicked: scanner.toggleTorch()
            }
            AppButton {
                objectName: "qrScannerSwitch"
                kind: "text"
                accentColor: "white"
                text: ""
                iconName: "cameraswitch"
                Accessible.name: Strings.switchCamera
                enabled: scanner.canSwitch
                onClicked: scanner.switchCamera()
            }
        }
    }
}
