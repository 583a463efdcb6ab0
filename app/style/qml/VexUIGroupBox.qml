import QtQuick 2.12

Item {
    id: group
    property int borderMargin: 4
    property int innerMargin: 3
    property int titleMargin: 4
    property string title: ""
    readonly property alias contentItem: content

    Rectangle {
        id: frame
        anchors { fill: parent; margins: group.borderMargin }
        color: colourPalette.paneBody
        border.width: 1
        border.color: colourPalette.windowInnerFrame

        Item {
            id: content
            anchors { fill: parent; margins: group.innerMargin }
        }
    }

    // The title starts 2 x borderMargin + titleMargin from the left, on a patch titleMargin wider.
    Rectangle {
        id: titlePatch
        visible: group.title !== ""
        x: 2 * group.borderMargin
        width: titleText.implicitWidth + 2 * group.titleMargin
        height: titleText.implicitHeight
        y: group.borderMargin - height / 2
        color: colourPalette.paneBody
        Text {
            id: titleText
            x: group.titleMargin
            text: group.title
            font.family: fixedFont.name
            font.pixelSize: 12
            color: colourPalette.font
        }
    }

    // Children declared in the group box belong inside the frame.
    Component.onCompleted: {
        var declared = [];
        for (var i = 0; i < children.length; ++i) {
            if (children[i] !== frame && children[i] !== titlePatch)
                declared.push(children[i]);
        }
        for (var j = 0; j < declared.length; ++j)
            declared[j].parent = content;
    }
}
