import QtQuick 2.12
import QtQuick.Dialogs 1.3
import "Styles"

// A message box in the program's own look. A handler of accepting may keep it open by clearing
// allowAccept.
Dialog {
    id: dialog
    modality: Qt.ApplicationModal

    property bool allowAccept: true
    property bool isAccepted: false
    property alias text: label.text
    signal accepting()

    // Reset on every showing; keeps rejected to one per closing.
    property bool rejectedSent: false

    function pressOk() {
        allowAccept = true
        accepting()
        if (!allowAccept)
            return
        isAccepted = true
        accepted()
        close()
    }

    onAccepted: isAccepted = true
    onRejected: rejectedSent = true
    onVisibleChanged: {
        if (visible) {
            isAccepted = false
            rejectedSent = false
        } else if (!isAccepted && !rejectedSent) {
            rejected()
        }
    }

    contentItem: VexUIWindowFrame {
        implicitWidth: 450
        implicitHeight: buttonPanel.height + 2 * 8 + label.implicitHeight + 2 * 8 + 2 * 8
        // The frame has a size of its own; the dialog sizes its window from the implicit one.
        width: implicitWidth
        height: implicitHeight

        VexUIPanel {
            anchors { top: parent.top; left: parent.left; right: parent.right; bottom: buttonPanel.top; margins: 8 }
            Text {
                id: label
                objectName: "messageLabel"
                anchors { fill: parent; margins: 8 }
                color: colourPalette.font
                font.family: fixedFont.name
                // Messages name paths; a long one is wrapped, never cut.
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            }
        }

        VexUIPanel {
            id: buttonPanel
            height: 40
            anchors { bottom: parent.bottom; left: parent.left; right: parent.right; margins: 8 }
            Row {
                anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                spacing: 10
                VexUIButton {
                    objectName: "okButton"
                    text: qsTr("OK")
                    visible: (dialog.standardButtons & StandardButton.Ok) !== 0
                    onClicked: dialog.pressOk()
                }
                VexUIButton {
                    objectName: "cancelButton"
                    text: qsTr("Cancel")
                    visible: (dialog.standardButtons & StandardButton.Cancel) !== 0
                    onClicked: dialog.close()
                }
            }
        }
    }
}
