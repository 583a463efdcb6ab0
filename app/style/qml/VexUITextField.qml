import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

TextField {
    id: field
    property bool isValid: acceptableInput
    font.family: fixedFont.name

    style: TextFieldStyle {
        textColor: field.isValid ? colourPalette.font : "red"
        placeholderTextColor: colourPalette.fontDisabled
        background: Rectangle {
            implicitWidth: 100
            implicitHeight: 22
            color: field.readOnly ? colourPalette.displayOnlyBackground : colourPalette.background
            border.width: 1
            border.color: field.readOnly ? colourPalette.displayOnlyBackground
                          : field.isValid ? colourPalette.backgroundDark : "red"
        }
    }
}
