import QtQuick 2.12
import "Styles"

// The version information.
VexUIWindowFrame {
    id: content
    signal closeRequested()

    implicitWidth: 440
    implicitHeight: 167
    // The frame has a size of its own; the hosting dialog sizes its window from the implicit one.
    width: implicitWidth
    height: implicitHeight

    // The holder's name starts a line of its own.
    function noticeText(notice) {
        return notice.replace(/^(Copyright \(C\))\s*/, "$1\n")
    }

    VexUIPanel {
        anchors { top: parent.top; left: parent.left; right: parent.right; bottom: buttonPanel.top; margins: 8 }
        Row {
            anchors { fill: parent; leftMargin: 12; topMargin: 12 }
            spacing: 12
            Image {
                source: "qrc:/icon/64x64.png"
                width: 64
                height: 64
            }
            Item {
                width: parent.width - 64 - 12 - 12
                height: parent.height
                Text {
                    id: title
                    y: 15 - 12
                    text: qsTr('QORVA/TESK Veridane')
                    font.family: fixedFont.name
                    font.pixelSize: 15
                    color: colourPalette.font
                }
                Text {
                    objectName: "versionText"
                    y: title.y + 22
                    text: qsTr('Version %1').arg(VDN_VERSION)
                    font.family: fixedFont.name
                    font.pixelSize: 15
                    color: colourPalette.font
                }
                Text {
                    objectName: "noticeText"
                    y: title.y + 44
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: content.noticeText(VDN_COPYRIGHT)
                    font.family: fixedFont.name
                    font.pixelSize: 15
                    color: colourPalette.font
                }
            }
        }
    }

    VexUIPanel {
        id: buttonPanel
        height: 40
        anchors { bottom: parent.bottom; left: parent.left; right: parent.right; margins: 8 }
        VexUIButton {
            anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
            text: qsTr("OK")
            onClicked: content.closeRequested()
        }
    }
}
