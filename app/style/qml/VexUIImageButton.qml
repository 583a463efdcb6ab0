import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

Button {
    id: control
    // Text, not url: a relative name such as "Images/x.png" then resolves against the style
    // folder, where the slices are, whichever file sets it.
    property string imgSource: ""
    property string imgOverSource: ""
    property string imgDownSource: ""
    property string imgDisabledSource: ""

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
