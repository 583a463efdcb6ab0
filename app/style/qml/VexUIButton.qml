import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import QtGraphicalEffects 1.0

Button {
    id: control
    property int buttonSize: 26
    property bool strong: false
    property bool toggle: false
    property url iconSource: ""

    checkable: toggle
    implicitWidth: 100
    implicitHeight: buttonSize

    style: ButtonStyle {
        readonly property string slicePart: (control.strong ? "Images/buttonStrongHeight" : "Images/buttonHeight")
                                            + (control.buttonSize === 38 ? "38" : "26")
        readonly property string sliceState: control.pressed ? "down"
                                             : control.hovered ? "hover"
                                             : control.enabled ? "rest" : "disabled"
        readonly property int shift: (control.pressed || !control.enabled) ? 1 : 0

        background: Item {
            implicitWidth: control.implicitWidth
            implicitHeight: control.buttonSize
            Image {
                id: left
                anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                width: 3
                source: slicePart + "Left_" + sliceState + ".png"
            }
            Image {
                anchors { left: left.right; right: right.left; top: parent.top; bottom: parent.bottom }
                fillMode: Image.Tile
                source: slicePart + "Center_" + sliceState + ".png"
            }
            Image {
                id: right
                anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
                width: 3
                source: slicePart + "Right_" + sliceState + ".png"
            }
            Rectangle {
                visible: control.toggle
                anchors { left: parent.left; right: parent.right; margins: 3 }
                y: parent.height - 3 - height - (control.pressed ? 0 : 1)
                height: 2
                gradient: Gradient {
                    GradientStop { position: 0; color: control.checked ? "#28bbff" : "#2d3ea0" }
                    GradientStop { position: 1; color: control.checked ? "#2116ff" : "#2d387f" }
                }
            }
        }

        label: Item {
            implicitWidth: row.implicitWidth
            implicitHeight: row.implicitHeight
            Row {
                id: row
                anchors.centerIn: parent
                anchors.verticalCenterOffset: shift
                spacing: 4
                Item {
                    visible: control.iconSource != ""
                    width: icon.width
                    height: icon.height
                    anchors.verticalCenter: parent.verticalCenter
                    Image {
                        id: icon
                        source: control.iconSource
                        visible: control.enabled
                    }
                    BrightnessContrast {
                        anchors.fill: icon
                        source: icon
                        brightness: -0.5
                        visible: !control.enabled
                    }
                    Rectangle {
                        visible: control.activeFocus
                        anchors.centerIn: icon
                        readonly property int grow: icon.width < 15 ? 3 : 0
                        width: icon.width + grow
                        height: icon.height + grow
                        color: "transparent"
                        border.color: Qt.darker(text.color, 1.8)
                    }
                }
                Text {
                    id: text
                    visible: control.text !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    text: control.text
                    font.family: fixedFont.name
                    font.pixelSize: 12
                    font.underline: control.activeFocus
                    color: control.hovered ? colourPalette.fontHover
                           : control.enabled ? colourPalette.font : colourPalette.fontDisabled
                }
            }
        }
    }
}
