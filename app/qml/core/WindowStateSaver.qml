import QtQuick 2.12
import QtQuick.Window 2.12
import Qt.labs.settings 1.0

// Keeps the main window's place, size and state from one run to the next.
Item {
    id: saver
    property var window
    property int screenWidth: Screen.width
    property int screenHeight: Screen.height
    // The platform name; macOS keeps a maximised window's normal size only when the state
    // arrives after the window has been shown.
    property string platform: Qt.platform.os

    // The geometry as it stands and as it stood before each value's latest change: a platform
    // may report the maximised size before the state change.
    property var current: ({})
    property var last: ({})
    property int state: Window.Windowed

    readonly property var fields: ["x", "y", "width", "height"]

    Settings {
        id: stored
        property int x: -1
        property int y: -1
        property int width: -1
        property int height: -1
        property int visibility: Window.Windowed
    }

    function takeGeometry(source) {
        var geometry = {}
        for (var i = 0; i < fields.length; ++i)
            geometry[fields[i]] = source[fields[i]]
        return geometry
    }

    function fitsScreen() {
        return stored.width >= window.minimumWidth && stored.height >= window.minimumHeight
               && stored.x >= 0 && stored.y >= 0
               && stored.x + stored.width <= screenWidth && stored.y + stored.height <= screenHeight
    }

    function restore() {
        current = takeGeometry(window)
        last = takeGeometry(window)
        if (!fitsScreen())
            return
        var geometry = takeGeometry(stored)
        for (var i = 0; i < fields.length; ++i)
            window[fields[i]] = geometry[fields[i]]
        current = geometry
        last = takeGeometry(geometry)
        if (stored.visibility === Window.FullScreen) {
            window.visibility = Window.FullScreen
        } else if (stored.visibility === Window.Maximized) {
            if (platform === "osx")
                maximiseLater.start()
            else
                window.visibility = Window.Maximized
        }
    }

    function track(field) {
        if (window.visibility !== Window.Windowed)
            return
        var was = current
        var before = last
        before[field] = was[field]
        was[field] = window[field]
        last = before
        current = was
    }

    function onVisibility(visibility) {
        switch (visibility) {
        case Window.Maximized:
        case Window.FullScreen:
            state = visibility
            if (platform === "windows" || visibility === Window.FullScreen)
                current = takeGeometry(last)
            break
        case Window.Windowed:
            state = visibility
            break
        case Window.Hidden:
            stored.x = current.x
            stored.y = current.y
            stored.width = current.width
            stored.height = current.height
            stored.visibility = state
            break
        }
    }

    Timer {
        id: maximiseLater
        interval: 1
        onTriggered: saver.window.visibility = Window.Maximized
    }

    Connections {
        target: saver.window
        function onXChanged() { saver.track("x") }
        function onYChanged() { saver.track("y") }
        function onWidthChanged() { saver.track("width") }
        function onHeightChanged() { saver.track("height") }
        function onVisibilityChanged() { saver.onVisibility(saver.window.visibility) }
    }

    Component.onCompleted: restore()
}
