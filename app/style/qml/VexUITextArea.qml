import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

TextArea {
    id: area
    font.family: fixedFont.name

    style: TextAreaStyle {
        readonly property VexUIScrollViewStyle scrollParts: VexUIScrollViewStyle {}

        textColor: colourPalette.fontHover
        backgroundColor: area.readOnly ? colourPalette.displayOnlyBackground : colourPalette.background
        minimumHandleLength: 20
        transientScrollBars: false
        corner: scrollParts.corner
        scrollBarBackground: scrollParts.scrollBarBackground
        incrementControl: scrollParts.incrementControl
        decrementControl: scrollParts.decrementControl
        handle: scrollParts.handle
        frame: Rectangle {
            color: area.readOnly ? colourPalette.displayOnlyBackground : colourPalette.background
            border.width: 1
            border.color: area.readOnly ? colourPalette.displayOnlyBackground : colourPalette.backgroundDark
        }
    }
}
