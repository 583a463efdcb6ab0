import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

TableView {
    id: table
    implicitWidth: 100
    implicitHeight: 62

    style: TableViewStyle {
        readonly property VexUIScrollViewStyle scrollParts: VexUIScrollViewStyle {}

        textColor: colourPalette.font
        backgroundColor: colourPalette.tableEvenRow
        alternateBackgroundColor: colourPalette.tableOddRow
        transientScrollBars: false
        corner: scrollParts.corner
        scrollBarBackground: scrollParts.scrollBarBackground
        incrementControl: scrollParts.incrementControl
        decrementControl: scrollParts.decrementControl
        handle: scrollParts.handle
        frame: Rectangle { color: "transparent"; border.color: "black"; border.width: 1 }

        rowDelegate: Rectangle {
            color: styleData.alternate ? colourPalette.tableOddRow : colourPalette.tableEvenRow
        }

        headerDelegate: Item {
            implicitHeight: 20
            implicitWidth: headerTitle.implicitWidth + 10
            Image { id: headerLeft; anchors.left: parent.left; width: 4; height: 20; source: "Images/tableButton_left.png" }
            Image {
                anchors { left: headerLeft.right; right: headerRight.left }
                height: 20
                fillMode: Image.Tile
                source: "Images/tableButton_centre.png"
            }
            Image { id: headerRight; anchors.right: parent.right; width: 4; height: 20; source: "Images/tableButton_right.png" }
            Text {
                id: headerTitle
                anchors { fill: parent; leftMargin: 5; rightMargin: 5 }
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                text: styleData.value
                font.family: fixedFont.name
                color: colourPalette.font
            }
        }
    }
}
