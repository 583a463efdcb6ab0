import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

CheckBox {
    id: control
    // null: follow the real hover state
    property var hoverOverride: null
    readonly property bool shownHovered: hoverOverride === null ? hovered : hoverOverride

    style: CheckBoxStyle {
        indicator: Image {
            source: "Images/" + (control.checked ? "checkboxSelected" : "checkboxDeselected") + "_"
                    + (control.shownHovered ? "hover" : control.pressed ? "pressed"
                       : !control.enabled ? "disabled" : "rest") + ".png"
        }
        label: Text {
            text: control.text
            font.family: fixedFont.name
            font.pixelSize: 12
            font.underline: control.activeFocus
            color: control.enabled ? colourPalette.font : colourPalette.fontDisabled
        }
    }
}
