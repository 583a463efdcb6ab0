import QtQuick 2.12

Item {
    width: 2
    height: 26
    Rectangle { x: 0; width: 1; height: parent.height; color: colourPalette.paneShadow }
    Rectangle { x: 1; width: 1; height: parent.height; color: colourPalette.paneHighlight }
}
