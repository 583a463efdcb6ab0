import QtQuick 2.12
import "Styles"

// What the "Finding Files" dialog shows while a folder scan runs.
VexUIWindowFrame {
    id: content
    property alias message: label.text
    property alias progressMinimum: bar.minimumValue
    property alias progressMaximum: bar.maximumValue
    property alias progressValue: bar.value
    signal closeRequested()

    implicitWidth: 450
    implicitHeight: 100
    // The frame has a size of its own; the hosting dialog sizes its window from the implicit one.
    width: implicitWidth
    height: implicitHeight

    // The panels sit just inside the frame: the window is too low for the usual insets.
    VexUIPanel {
        anchors { top: parent.top; left: parent.left; right: parent.right; bottom: buttonPanel.top; margins: 4; bottomMargin: 0 }
        Column {
            anchors { fill: parent; margins: 8 }
            spacing: 8
            Text {
                id: label
                objectName: "progressMessage"
                width: parent.width
                font.family: fixedFont.name
                font.pixelSize: 14
                color: colourPalette.font
                elide: Text.ElideMiddle
            }
            VexUIProgressBar {
                id: bar
                width: parent.width
            }
        }
    }

    VexUIPanel {
        id: buttonPanel
        height: 40
        anchors { bottom: parent.bottom; left: parent.left; right: parent.right; margins: 4 }
        VexUIButton {
            objectName: "cancelButton"
            anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
            text: qsTr("Cancel")
            onClicked: content.closeRequested()
        }
    }
}
