import QtQuick 2.12
import QtQuick.Window 2.12

Rectangle {
    id: frame
    property bool topVisible: true

    width: 600
    height: 400
    color: colourPalette.windowInnerFrame

    Rectangle {
        id: inner
        anchors { fill: parent; margins: 4; topMargin: frame.topVisible ? 4 : 0 }
        color: colourPalette.windowBackground
        Rectangle {
            visible: frame.topVisible
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 1
            color: colourPalette.menuBarShadow
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: colourPalette.windowInnerFrameHighlight
        }
    }

    // Plain dialogs get a title bar with only the system menu and the close button.
    Component.onCompleted: {
        var window = frame.Window.window;
        if (Qt.platform.os === "windows" && window && window.flags === Qt.Dialog)
            window.flags = Qt.Dialog | Qt.CustomizeWindowHint | Qt.WindowTitleHint
                           | Qt.WindowSystemMenuHint | Qt.WindowCloseButtonHint;
    }
}
