import QtQuick 2.12

Rectangle {
    id: panel
    property bool lowered: false
    readonly property color lightEdge: lowered ? colourPalette.paneShadow : colourPalette.paneHighlight
    readonly property color darkEdge: lowered ? colourPalette.paneHighlight : colourPalette.paneShadow

    width: 100
    height: 60
    color: colourPalette.paneBody

    Rectangle { anchors { left: parent.left; right: parent.right; top: parent.top } height: 1; color: panel.lightEdge }
    Rectangle { anchors { left: parent.left; top: parent.top; bottom: parent.bottom } width: 1; color: panel.lightEdge }
    Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 1; color: panel.darkEdge }
    Rectangle { anchors { right: parent.right; top: parent.top; bottom: parent.bottom } width: 1; color: panel.darkEdge }
}
