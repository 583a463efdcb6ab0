import QtQuick 2.12

Rectangle {
    id: bar
    property real minimumValue: 0
    property real maximumValue: 100
    property real value: 0.0

    width: 110
    height: 4
    color: "transparent"

    Image {
        id: track
        anchors { fill: parent; margins: 1 }
        fillMode: Image.Tile
        source: "Images/progressBarTrack.png"
    }
    Image {
        anchors { left: track.left; top: track.top; bottom: track.bottom }
        fillMode: Image.Tile
        source: "Images/progressBarIndicator.png"
        readonly property real range: bar.maximumValue - bar.minimumValue
        width: range > 0 ? Math.max(0, Math.min(track.width, bar.value * track.width / range)) : 0
    }

    Rectangle { anchors { left: parent.left; right: parent.right; top: parent.top } height: 1; color: colourPalette.paneShadow }
    Rectangle { anchors { left: parent.left; top: parent.top; bottom: parent.bottom } width: 1; color: colourPalette.paneShadow }
    Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 1; color: colourPalette.paneHighlight }
    Rectangle { anchors { right: parent.right; top: parent.top; bottom: parent.bottom } width: 1; color: colourPalette.paneHighlight }
}
