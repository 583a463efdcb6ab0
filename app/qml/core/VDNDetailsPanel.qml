import QtQuick 2.12
import QtQuick.Controls 1.4
import "Styles"

// The collapsible strip under the tabs with the detailed log of the selected row.
VexUIPanel {
    id: panel

    readonly property int collapsedHeight: 30
    // The height the user last dragged the panel to; the hosting window keeps it.
    property int lastHeight: 30
    property var currentSelectedItem: null
    readonly property bool expanded: height > collapsedHeight

    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    height: collapsedHeight
    visible: showDetailsPanel

    function toggle() {
        if (height === collapsedHeight)
            height = lastHeight === collapsedHeight ? 200 : lastHeight
        else
            height = collapsedHeight
    }

    // Scrolls just far enough to keep the text cursor in sight.
    function ensureVisible(cursor) {
        var flick = scroller.flickableItem
        if (flick.contentX >= cursor.x)
            flick.contentX = cursor.x
        else if (flick.contentX + flick.width <= cursor.x + cursor.width)
            flick.contentX = cursor.x + cursor.width - flick.width
        if (flick.contentY >= cursor.y)
            flick.contentY = cursor.y
        else if (flick.contentY + flick.height <= cursor.y + cursor.height)
            flick.contentY = cursor.y + cursor.height - flick.height
    }

    VexUIImageButton {
        id: expanderButton
        objectName: "detailsExpander"
        x: 8
        y: 7
        width: 18
        height: 18
        imgSource: panel.expanded ? "Images/panelExpanderDown_rest.png" : "Images/panelExpanderUp_rest.png"
        imgOverSource: panel.expanded ? "Images/panelExpanderDown_hover.png" : "Images/panelExpanderUp_hover.png"
        imgDownSource: panel.expanded ? "Images/panelExpanderDown_pressed.png" : "Images/panelExpanderUp_pressed.png"
        imgDisabledSource: imgSource
        onClicked: panel.toggle()
    }

    Text {
        id: title
        objectName: "detailsTitle"
        anchors.left: expanderButton.right
        anchors.leftMargin: 5
        y: 7
        text: qsTr("Details")
        font.pixelSize: 13
        color: colourPalette.font
    }
    MouseArea {
        objectName: "detailsTitleArea"
        x: title.x
        width: title.width
        height: expanderButton.y + expanderButton.height
        onClicked: panel.toggle()
    }

    Rectangle {
        anchors { fill: parent; topMargin: 30; leftMargin: 8; rightMargin: 8; bottomMargin: 8 }
        color: colourPalette.tableEvenRow
        border.color: "black"
        clip: true

        VexUIScrollView {
            id: scroller
            objectName: "detailsScroller"
            anchors.fill: parent
            anchors.bottomMargin: 1
            horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
            verticalScrollBarPolicy: panel.height > 100 ? Qt.ScrollBarAsNeeded : Qt.ScrollBarAlwaysOff

            TextEdit {
                id: log
                objectName: "detailsText"
                width: Math.max(implicitWidth, scroller.viewport.width)
                readOnly: true
                selectByMouse: true
                textMargin: 10
                font.family: fixedFont.name
                font.pixelSize: 12
                color: colourPalette.font
                selectionColor: colourPalette.menuBarItemSelect
                text: panel.currentSelectedItem ? panel.currentSelectedItem.detailedMessages : ""
                onCursorRectangleChanged: panel.ensureVisible(cursorRectangle)
            }
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.IBeamCursor
        }
    }
}
