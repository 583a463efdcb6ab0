import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

TabView {
    id: view
    property int leftTabMargin: 10
    property bool largeTabSize: false
    property int minimumTabWidth: 80

    width: 300
    height: 200

    style: TabViewStyle {
        frameOverlap: 1
        tabOverlap: -2
        leftCorner: Item { implicitWidth: view.leftTabMargin }
        frame: VexUIPanel {}

        tab: Item {
            implicitWidth: Math.max(title.implicitWidth + 20, view.minimumTabWidth)
            implicitHeight: view.largeTabSize ? 31 : 21
            readonly property string sliceState: styleData.selected ? "rest" : "down"
            readonly property string height30: view.largeTabSize ? "30" : "20"

            Item {
                anchors.fill: parent
                anchors.topMargin: !view.largeTabSize && !styleData.selected ? 1 : 0
                Image {
                    id: leftEnd
                    anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                    width: 2
                    source: "Images/tabLeftEnd" + height30 + "_" + sliceState + ".png"
                }
                Image {
                    anchors { left: leftEnd.right; right: parent.right; top: parent.top; bottom: parent.bottom }
                    fillMode: Image.Tile
                    source: "Images/tabMiddle" + height30 + "_" + sliceState + ".png"
                }
                Text {
                    id: title
                    anchors.centerIn: parent
                    text: styleData.title
                    font.family: fixedFont.name
                    font.pixelSize: view.largeTabSize ? 15 : 12
                    color: styleData.selected ? colourPalette.font : colourPalette.fontDeselected
                }
            }
        }
    }
}
