import QtQuick
import QtQuick.Controls
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The setup assistant: five questions, then a page that lists the answers and applies them. Closing
// it any other way than Done discards the answers.
Rectangle {
    id: screen
    objectName: "setupWizardScreen"
    color: Theme.scaffold
    focus: true
    Keys.onEscapePressed: Overlays.pop()
    // The keyboard starts on the page shown: its first answer, or Done; also after Next, which
    // disables under the focus until the new question is answered.
    readonly property Item initialFocus: vm.page < 5 ? strip.children[vm.page].firstCard : doneButton
    Component.onCompleted: {
        Announcer.say(Strings.wizardTitle) // the page's title, heard as it opens
        tellPage()
        forceActiveFocus()
    }
    // What a sighted user reads as a page comes in: the step of a question, the done page's title and
    // its summary.
    function tellPage() {
        if (vm.onQuestion) {
            Announcer.say(vm.stepLabel)
            return
        }
        Announcer.say(Strings.wizardDoneTitle)
        if (vm.summary.length === 0) Announcer.say(Strings.wizardDoneBody)
        for (const row of vm.summary) Announcer.say(row.question + " — " + row.answer)
    }
    readonly property int shownPage: vm.page
    onShownPageChanged: tellPage()

    SetupWizardModel {
        id: vm
        objectName: "setupWizardModel"
        tunnel: App.tunnel
        onFinished: Overlays.popPage(screen)
    }

    Item {
        id: topBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        AppButton {
            id: closeButton
            objectName: "wizardClose"
            kind: "text"
            iconName: "close"
            text: ""
            Accessible.name: Strings.close
            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
            onClicked: Overlays.pop()
        }
        AppText {
            anchors { left: closeButton.right; leftMargin: 8; right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            text: Strings.wizardTitle
            role: "title"
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
        }
    }

    Rectangle {
        id: progressTrack
        objectName: "wizardProgress"
        anchors { left: parent.left; right: parent.right; top: topBar.bottom }
        height: 3
        color: Theme.alpha(Theme.primary, 0.15)
        Rectangle {
            objectName: "wizardProgressFill"
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: parent.width * vm.progress
            color: Theme.primary
        }
    }

    AppText {
        id: stepLabel
        objectName: "wizardStepLabel"
        anchors { left: parent.left; right: parent.right; top: progressTrack.bottom; leftMargin: 20; rightMargin: 20; topMargin: visible ? 16 : 0 }
        visible: vm.onQuestion
        height: visible ? implicitHeight : 0
        text: vm.stepLabel
        role: "label"
        muted: true
    }

    // Only the buttons change the page. The strip of pages runs the other way round in right-to-left
    // languages, so the offset of a page is counted from the strip's far end there. Only the page shown
    // takes the keyboard.
    Item {
        id: pager
        objectName: "wizardPager"
        anchors { left: parent.left; right: parent.right; top: stepLabel.bottom; bottom: bottomBar.top; topMargin: 8 }
        clip: true
        Row {
            id: strip
            height: parent.height
            x: -(strip.effectiveLayoutDirection === Qt.RightToLeft ? strip.children.length - 1 - vm.page : vm.page) * pager.width
            Behavior on x { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }
            SetupWizardStep {
                width: pager.width
                height: pager.height
                enabled: vm.page === 0
                title: Strings.wizardRegionTitle
                body: Strings.wizardRegionBody
                SetupWizardChoice {
                    objectName: "wizardChoice0_0"
                    label: Strings.wizardRegionRestrictive
                    hint: Strings.wizardRegionRestrictiveHint
                    value: true
                    groupValue: vm.answers[0]
                    onChosen: v => vm.choose(0, v)
                }
                SetupWizardChoice {
                    objectName: "wizardChoice0_1"
                    label: Strings.wizardRegionStandard
                    hint: Strings.wizardRegionStandardHint
                    value: false
                    groupValue: vm.answers[0]
                    onChosen: v => vm.choose(0, v)
                }
            }
            SetupWizardStep {
                width: pager.width
                height: pager.height
                enabled: vm.page === 1
                title: Strings.wizardWifiTitle
                body: Strings.wizardWifiBody
                SetupWizardChoice {
                    objectName: "wizardChoice1_0"
                    label: Strings.wizardWifiYes
                    value: true
                    groupValue: vm.answers[1]
                    onChosen: v => vm.choose(1, v)
                }
                SetupWizardChoice {
                    objectName: "wizardChoice1_1"
                    label: Strings.wizardWifiNo
                    value: false
                    groupValue: vm.answers[1]
                    onChosen: v => vm.choose(1, v)
                }
            }
            SetupWizardStep {
                width: pager.width
                height: pager.height
                enabled: vm.page === 2
                title: Strings.wizardAutostartTitle
                body: Strings.wizardAutostartBody
                SetupWizardChoice {
                    objectName: "wizardChoice2_0"
                    label: Strings.wizardAutostartYes
                    value: true
                    groupValue: vm.answers[2]
                    onChosen: v => vm.choose(2, v)
                }
                SetupWizardChoice {
                    objectName: "wizardChoice2_1"
                    label: Strings.wizardAutostartNo
                    value: false
                    groupValue: vm.answers[2]
                    onChosen: v => vm.choose(2, v)
                }
            }
            SetupWizardStep {
                width: pager.width
                height: pager.height
                enabled: vm.page === 3
                title: Strings.wizardDnsTitle
                body: Strings.wizardDnsBody
                Repeater {
                    model: vm.dnsChoices
                    delegate: SetupWizardChoice {
                        required property int index
                        required property var modelData
                        objectName: "wizardChoice3_" + index
                        label: modelData.label
                        value: modelData.address
                        groupValue: vm.answers[3]
                        onChosen: v => vm.choose(3, v)
                    }
                }
            }
            SetupWizardStep {
                width: pager.width
                height: pager.height
                enabled: vm.page === 4
                title: Strings.wizardAutoConnectTitle
                body: Strings.wizardAutoConnectBody
                SetupWizardChoice {
                    objectName: "wizardChoice4_0"
                    label: Strings.wizardAutoConnectYes
                    value: true
                    groupValue: vm.answers[4]
                    onChosen: v => vm.choose(4, v)
                }
                SetupWizardChoice {
                    objectName: "wizardChoice4_1"
                    label: Strings.wizardAutoConnectNo
                    value: false
                    groupValue: vm.answers[4]
                    onChosen: v => vm.choose(4, v)
                }
            }

            // The done page.
            Item {
                width: pager.width
                height: pager.height
                enabled: vm.page === 5
                Column {
                    id: doneTop
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
                    spacing: 12
                    Icon { name: "check_circle"; size: 56; color: Theme.primary; anchors.left: parent.left }
                    AppText { objectName: "wizardDoneTitle"; width: parent.width; text: Strings.wizardDoneTitle; font.pixelSize: 24 }
                    AppText { width: parent.width; text: Strings.wizardDoneBody }
                }
                Rectangle {
                    id: summaryBox
                    objectName: "wizardSummary"
                    anchors { left: parent.left; right: parent.right; top: doneTop.bottom; bottom: doneButton.top; margins: 20 }
                    radius: 12
                    color: Theme.alpha(Theme.textOnSurface, 0.03)
                    border.width: 1
                    border.color: Theme.outlineVariant
                    clip: true
                    Flickable {
                        anchors.fill: parent
                        anchors.margins: 4
                        contentWidth: width
                        contentHeight: rows.implicitHeight
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {}
                        Column {
                            id: rows
                            width: parent.width
                            AppText {
                                objectName: "wizardSummaryEmpty"
                                visible: vm.summary.length === 0
                                width: parent.width
                                padding: 12
                                text: Strings.wizardDoneBody
                                role: "bodySmall"
                                muted: true
                            }
                            Repeater {
                                model: vm.summary
                                delegate: Column {
                                    id: summaryRow
                                    required property int index
                                    required property var modelData
                                    objectName: "wizardSummaryRow" + index
                                    width: rows.width
                                    Rectangle { visible: summaryRow.index > 0; width: parent.width; height: 1; color: Theme.outlineVariant }
                                    Item {
                                        width: parent.width
                                        height: Math.max(question.implicitHeight, answer.implicitHeight) + 24
                                        Icon {
                                            id: rowIcon
                                            name: summaryRow.modelData.icon
                                            size: 20
                                            color: Theme.muted
                                            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                                        }
                                        AppText {
                                            id: question
                                            anchors { left: rowIcon.right; leftMargin: 12; right: answer.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
                                            text: summaryRow.modelData.question
                                        }
                                        AppText {
                                            id: answer
                                            objectName: "wizardSummaryAnswer" + summaryRow.index
                                            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                                            width: Math.min(implicitWidth, parent.width * 0.45)
                                            horizontalAlignment: Text.AlignRight
                                            text: summaryRow.modelData.answer
                                            font.weight: Font.Bold
                                            color: Theme.primaryText
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                AppButton {
                    id: doneButton
                    objectName: "wizardDone"
                    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 20 }
                    text: Strings.wizardFinish
                    busy: vm.finishing
                    onClicked: vm.finish()
                }
            }
        }
    }

    Item {
        id: bottomBar
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        visible: vm.onQuestion
        height: visible ? 68 : 0
        AppButton {
            objectName: "wizardBack"
            kind: "text"
            visible: vm.page > 0
            text: Strings.wizardBack
            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
            onClicked: vm.back()
        }
        Row {
            anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
            spacing: 8
            AppButton {
                objectName: "wizardSkip"
                kind: "text"
                text: Strings.wizardSkip
                onClicked: vm.skip()
            }
            AppButton {
                objectName: "wizardNext"
                text: Strings.wizardNext
                enabled: vm.stepAnswered
                onClicked: vm.next()
            }
        }
    }
}
