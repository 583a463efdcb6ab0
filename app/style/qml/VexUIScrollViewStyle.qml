import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

// Also lends its scroll parts to the table view and the text area.
ScrollViewStyle {
    transientScrollBars: false
    handleOverlap: 0

    corner: Rectangle { color: colourPalette.paneBody }

    scrollBarBackground: Item {
        implicitWidth: 18
        implicitHeight: 18
        Image {
            anchors.fill: parent
            fillMode: Image.Tile
            source: styleData.horizontal ? "Images/horizontal-track.png" : "Images/vertical-track.png"
        }
    }

    incrementControl: Image {
        readonly property string state: styleData.pressed ? "pressed" : styleData.hovered ? "hover" : "rest"
        source: "Images/" + (styleData.horizontal ? "scrollRight" : "scrollDown") + "_" + state + ".png"
    }

    decrementControl: Image {
        readonly property string state: styleData.pressed ? "pressed" : styleData.hovered ? "hover" : "rest"
        source: "Images/" + (styleData.horizontal ? "scrollLeft" : "scrollUp") + "_" + state + ".png"
    }

    handle: Item {
        implicitWidth: 18
        implicitHeight: 18
        Item {
            anchors.fill: parent
            visible: styleData.horizontal
            Image { id: hLeft; anchors.left: parent.left; width: 2; height: 18; source: "Images/scrollbarleftH.png" }
            Image {
                anchors { left: hLeft.right; right: hRight.left }
                height: 18
                fillMode: Image.Tile
                source: "Images/scrollbarH.png"
            }
            Image { id: hRight; anchors.right: parent.right; width: 2; height: 18; source: "Images/scrollbarrightH.png" }
            Image { anchors.centerIn: parent; source: "Images/scrollbarHKnob.png" }
        }
        Item {
            anchors.fill: parent
            visible: !styleData.horizontal
            Image { id: vTop; anchors.top: parent.top; width: 18; height: 2; source: "Images/scrollbartopV.png" }
            Image {
                anchors { top: vTop.bottom; bottom: vBottom.top }
                width: 18
                fillMode: Image.Tile
                source: "Images/scrollbarV.png"
            }
            Image { id: vBottom; anchors.bottom: parent.bottom; width: 18; height: 2; source: "Images/scrollbarbottomV.png" }
            Image { anchors.centerIn: parent; source: "Images/scrollbarVKnob.png" }
        }
    }
}
