import QtQuick
import Naveth.App
import Naveth.Widgets
import Naveth.Screens

// The optional invite code of the sign-up forms: a small button that opens into the field. The parent
// owns the text (`text`), reads it when it submits and passes its check message (`errorText`);
// `enabled` follows the parent's busy state.
Item {
    id: root
    property alias text: field.text
    property string errorText: ""
    property alias previewDelay: fieldModel.previewDelay
    readonly property alias model: fieldModel

    implicitWidth: 280
    implicitHeight: fieldModel.opened ? opened.implicitHeight : openButton.implicitHeight

    ReferralCodeFieldModel {
        id: fieldModel
        objectName: "referralCodeFieldModel"
        accountData: App.accountData
    }
    Component.onCompleted: fieldModel.start(field.text)

    AppButton {
        id: openButton
        objectName: "signup-referral-open"
        anchors.left: parent.left
        visible: !fieldModel.opened
        kind: "text"
        iconName: "card_giftcard"
        text: Strings.referralHaveCode
        onClicked: fieldModel.open()
    }

    Column {
        id: opened
        width: parent.width
        spacing: 4
        visible: fieldModel.opened

        AppTextField {
            id: field
            objectName: "signup-referral-code"
            width: parent.width
            label: Strings.referralCodeLabel
            errorText: root.errorText
            leftPadding: 44
            inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText
            onTextEdited: {
                const kept = fieldModel.edit(text)
                if (kept !== text) text = kept
            }
            Icon {
                name: "card_giftcard"
                size: 20
                color: Theme.muted
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        AppText {
            objectName: "signup-referral-note"
            width: parent.width
            leftPadding: 14
            rightPadding: 14
            role: "bodySmall"
            text: root.errorText !== "" ? root.errorText : Strings.referralCodeOptional
            color: root.errorText !== "" ? Theme.error : Theme.muted
        }
        Row {
            width: parent.width
            objectName: "signup-referral-discount"
            visible: fieldModel.discountText !== ""
            leftPadding: 14
            rightPadding: 14
            spacing: 6
            Icon { name: "check_circle"; size: 16; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
            AppText {
                objectName: "signup-referral-discount-text"
                text: fieldModel.discountText
                color: Theme.primaryText
                role: "bodySmall"
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
