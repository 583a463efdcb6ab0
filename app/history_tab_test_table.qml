import QtQuick 2.12
import QtQuick.Controls 1.4
import "Styles"

// Stands in for the results table in the History tab's tests while the tree has none: the
// properties and the one function the tab relies on, over the source list itself.
VexUITableView {
    id: view
    property var sourceModel: null
    property var columnRoles: []
    property var tabSelectedItem: null
    property bool defaultMessageExpanded: false

    model: sourceModel

    function removeCheckedItems() {
        selection.clear()
        for (var row = sourceModel.count - 1; row >= 0; --row) {
            if (sourceModel.get(row).selected)
                sourceModel.remove(row, 1)
        }
    }

    Connections {
        target: view.selection
        function onSelectionChanged() {
            var item = null
            view.selection.forEach(function(row) { item = view.model.get(row) })
            view.tabSelectedItem = item
        }
    }

    Component {
        id: columnComponent
        TableViewColumn { width: 120 }
    }

    Component.onCompleted: {
        for (var i = 0; i < columnRoles.length; ++i)
            addColumn(columnComponent.createObject(view, { role: columnRoles[i], title: columnRoles[i] }))
    }
}
