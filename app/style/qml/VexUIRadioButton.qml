import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

RadioButton {
    id: control

    style: RadioButtonStyle {
        indicator: Image {
            source: "Images/" + (control.checked ? "radioButtonChecked" : "radioButtonUnchecked") + "_"
                    + (control.hovered ? "hover" : control.pressed ? "pressed"
                       : !control.enabled ? "disabled" : "rest") + ".png"
        }
        label: Text {
            text: control.text
            font.family: fixedFont.name
            font.pixelSize: 12
            font.underline: control.activeFocus
            color: control.enabled ? colourPalette.font : Qt.darker(colourPalette.font, 1.7)
        }
    }
}
