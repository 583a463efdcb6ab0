import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

Button {
    id: control
    property url imgSource: ""
    property url imgOverSource: ""
    property url imgDownSource: ""
    property url imgDisabledSource: ""

    implicitWidth: 110
    implicitHeight: 26

    style: ButtonStyle {
        background: Image {
            source: !control.enabled ? control.imgDisabledSource
                    : !control.hovered ? control.imgSource
                    : control.pressed ? control.imgDownSource : control.imgOverSource
        }
        label: Text {
            text: control.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.family: fixedFont.name
            font.pixelSize: 12
            font.underline: control.activeFocus
            color: control.enabled ? colourPalette.font : colourPalette.fontDisabled
        }
    }
}
