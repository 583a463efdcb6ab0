import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

MenuBar {
    style: MenuBarStyle {
        background: Rectangle {
            implicitHeight: 26
            color: colourPalette.menuBarBackground
            Rectangle {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 4; rightMargin: 4 }
                height: 2
                color: colourPalette.menuBarShadow
            }
        }

        itemDelegate: Rectangle {
            implicitWidth: label.implicitWidth + 10
            implicitHeight: 26
            color: styleData.selected ? colourPalette.menuBarHovered : "transparent"
            Text {
                id: label
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -1
                text: formatMnemonic(styleData.text, styleData.underlineMnemonic)
                font.family: fixedFont.name
                font.pointSize: 9
                color: styleData.selected ? colourPalette.fontHover
                       : styleData.enabled ? colourPalette.font : colourPalette.fontDisabled
            }
        }

        menuStyle: MenuStyle {
            __maxPopupHeight: 600
            __leftLabelMargin: 18
            __rightLabelMargin: 18
            padding { top: 5; bottom: 5; left: 0; right: 0 }
            font.family: fixedFont.name
            font.pointSize: 9

            frame: Rectangle {
                color: colourPalette.panelBackground
                border.width: 2
                border.color: "black"
            }
            separator: Item {
                implicitHeight: 3
                Rectangle {
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 1 }
                    height: 1
                    color: colourPalette.menuBarSeparator
                }
            }
            itemDelegate.background: Rectangle {
                color: styleData.selected ? colourPalette.menuBarItemHover : colourPalette.menuBarBackground
            }
            itemDelegate.label: Text {
                text: formatMnemonic(styleData.text, styleData.underlineMnemonic)
                font.family: fixedFont.name
                font.pointSize: 9
                color: styleData.selected ? colourPalette.fontHover
                       : styleData.enabled ? colourPalette.font : colourPalette.fontDisabled
            }
            itemDelegate.checkmarkIndicator: Item {
                implicitWidth: 20
                implicitHeight: 20
                Text {
                    anchors.centerIn: parent
                    visible: styleData.checked
                    text: "\u2713"
                    color: colourPalette.font
                }
            }
        }
    }
}
