import QtQuick 2.12
import QtQuick.Controls 1.4
import veridaneValidatorLib 1.0
import "Styles"

// The results table of both tabs: one row per file of a check list, over its own sorted and
// filtered view of that list. Keeps at most one selected row and publishes its item.
VexUITableView {
    id: view

    property CheckListModel sourceModel: null
    property var columnRoles: []
    property CheckListModelItem tabSelectedItem: null
    readonly property bool defaultMessageExpanded: proxy.allExpanded
    property int headerHeight: 20
    property int rowHeight: 25
    property int hoverRow: -1

    // The role of the sort-indicator column. Kept by role so that it survives column moves.
    property string sortColumnRole: ""

    readonly property bool hasRows: sourceModel !== null && sourceModel.count > 0
    readonly property real bytesPerGigabyte: Qt.platform.os === "windows" ? 1024 * 1024 * 1024
                                                                           : 1000 * 1000 * 1000
    property bool columnsBuilt: false
    // Columns may only be added once the toolkit's table has taken in its declared ones.
    property bool columnsAllowed: false

    model: SortFilterCheckListModel {
        id: proxy
        // A row whose selection is to come back once the pending insertion or removal is done.
        property int newSelection: -1
        sortCaseSensitivity: Qt.CaseInsensitive
        rowHeight: view.rowHeight
    }

    sortIndicatorVisible: true
    // The toolkit's sort-indicator column only carries header clicks to headerClicked(): it rests
    // at -1, so a click never flips the toolkit's order and always reports its column.
    sortIndicatorColumn: -1
    onSortIndicatorColumnChanged: {
        if (sortIndicatorColumn < 0)
            return
        var index = sortIndicatorColumn
        sortIndicatorColumn = -1
        headerClicked(index)
    }

    onSourceModelChanged: {
        proxy.source = sourceModel
        applySort()
    }
    onHasRowsChanged: applySort()
    onSortColumnRoleChanged: applySort()
    onSortIndicatorOrderChanged: applySort()
    onColumnRolesChanged: buildColumns()
    Component.onCompleted: Qt.callLater(function() { columnsAllowed = true; buildColumns() })

    function applySort() {
        // Without rows the proxy has no roles to look the name up in.
        proxy.sortRole = hasRows ? sortColumnRole : ""
        proxy.sortOrder = sortIndicatorOrder
    }

    function headerClicked(index) {
        var column = getColumn(index)
        if (!column)
            return
        if (column.role === "selected") {
            toggleSelected()
        } else if (column.role === "messages") {
            toggleExpanded()
        } else {
            if (column.role === sortColumnRole)
                sortIndicatorOrder = sortIndicatorOrder === Qt.AscendingOrder ? Qt.DescendingOrder
                                                                             : Qt.AscendingOrder
            sortColumnRole = column.role
        }
    }

    function toggleSelected() { proxy.setPropertyAllRows("selected", !proxy.allSelected) }
    function toggleExpanded() { proxy.setPropertyAllRows("expanded", !proxy.allExpanded) }
    function removeCheckedItems() { proxy.removeSelectedItems() }

    function getTableColWidth() {
        var others = 0
        for (var i = 0; i < columnCount; ++i) {
            var column = getColumn(i)
            if (column.role !== "messages")
                others += column.width
        }
        return Math.max(500, view.width - others - 20)
    }

    // ---- columns ----

    function columnTitle(role) {
        switch (role) {
        case "fileName": return qsTr("File Name")
        case "reelName": return qsTr("Path")
        case "size": return qsTr("Size")
        case "date": return qsTr("Modified Date")
        case "checkDate": return qsTr("Check Date")
        case "messages": return qsTr("Messages")
        }
        return ""
    }

    function dateSampleWidth() {
        dateMetrics.text = (" " + new Date().toLocaleString(Qt.locale(), Locale.NarrowFormat) + " ")
                .replace(/[0-9]/g, "8")
        return Math.ceil(dateMetrics.advanceWidth) + 5
    }

    function columnSettings(role) {
        var fixed = { role: role, title: columnTitle(role), movable: false, resizable: false }
        var free = { role: role, title: columnTitle(role), movable: true, resizable: true }
        switch (role) {
        case "selected": fixed.width = 25; fixed.delegate = selectedCell; return fixed
        case "resultStatus": fixed.width = 30; fixed.delegate = statusCell; return fixed
        case "messages": fixed.width = 500; fixed.delegate = messageCell; return fixed
        case "fileName": free.width = 200; break
        case "reelName": free.width = 150; break
        case "size": free.width = Math.ceil(sizeMetrics.advanceWidth) + 5; break
        case "date":
        case "checkDate": free.width = dateSampleWidth(); break
        default: free.width = 100; break
        }
        free.delegate = textCell
        return free
    }

    function buildColumns() {
        if (columnsBuilt || !columnsAllowed || columnRoles.length === 0)
            return
        columnsBuilt = true
        for (var i = 0; i < columnRoles.length; ++i) {
            var column = addColumn(columnFactory.createObject(view, columnSettings(columnRoles[i])))
            if (column && column.role === "messages")
                column.width = Qt.binding(function() { return view.getTableColWidth() })
        }
        if (columnRoles.length > 2)
            sortColumnRole = columnRoles[2]
    }

    // ---- the whole text of a shortened cell, on hover ----

    function showFullText(text, item) {
        var at = item.mapToItem(view, 0, item.height + 2)
        fullTextTip.text = text
        fullTextTip.x = Math.max(0, Math.min(at.x, view.width - fullTextTip.width))
        fullTextTip.y = at.y + fullTextTip.height > view.height ? at.y - item.height - fullTextTip.height - 4 : at.y
        fullTextTip.visible = true
    }

    function hideFullText(text) {
        if (fullTextTip.text === text)
            fullTextTip.visible = false
    }

    // ---- cell values ----

    // A role of a row's model, or the fallback while the row has no item.
    function roleValue(rowModel, role, fallback) {
        if (!rowModel || rowModel[role] === undefined || rowModel[role] === null)
            return fallback
        return rowModel[role]
    }

    function cellText(role, value) {
        if (value === undefined || value === null)
            return ""
        if (role === "size")
            return (value / bytesPerGigabyte).toFixed(3) + " GB"
        if (role === "date" || role === "checkDate")
            return (value instanceof Date && !isNaN(value.getTime()))
                    ? value.toLocaleString(Qt.locale(), Locale.NarrowFormat) : ""
        return String(value)
    }

    function statusImage(status) {
        switch (status) {
        case QCheckResult.CR_None:
        case QCheckResult.CR_Queued:
        case QCheckResult.CR_Aborted:
            return ""
        case QCheckResult.CR_OK: return "Styles/Images/checked.png"
        case QCheckResult.CR_Warning: return "Styles/Images/warning.png"
        case QCheckResult.CR_Checking: return "Styles/Images/loading.png"
        }
        return "Styles/Images/error.png"
    }

    function messageColour(status, rowSelected) {
        if (rowSelected && showDetailsPanel)
            return colourPalette.panelBackground
        if (status === QCheckResult.CR_Warning || status === QCheckResult.CR_Aborted)
            return "yellow"
        if (status === QCheckResult.CR_OK)
            return colourPalette.font
        return "red"
    }

    // Lines a row shows: all its messages and their reasons when expanded, else one.
    function rowLines(rowModel) {
        if (!rowModel || rowModel.expanded !== true || !rowModel.messages)
            return 1
        return Math.max(1, rowModel.messages.lineCount)
    }

    // ---- the one selected row ----

    function selectedRow() {
        var row = -1
        selection.forEach(function(r) { if (row < 0) row = r })
        return row
    }

    function selectRow(row) {
        if (row < 0 || row >= proxy.count)
            return
        if (row >= rowCount) {
            // The list view has not taken the new rows in yet.
            Qt.callLater(selectRow, row)
            return
        }
        currentRow = row
        selection.select(row)
    }

    function restorePendingSelection() {
        if (proxy.newSelection === -1)
            return
        var row = proxy.newSelection
        proxy.newSelection = -1
        selectRow(row)
    }

    function publishSelection() {
        var row = selectedRow()
        tabSelectedItem = row < 0 ? null : proxy.get(row)
    }

    function followSelectedItem() {
        if (!tabSelectedItem)
            return
        var row = selectedRow()
        if (row >= 0 && proxy.get(row) === tabSelectedItem)
            return
        var found = proxy.indexOf(tabSelectedItem)
        selection.clear()
        if (found >= 0)
            selectRow(found)
    }

    resources: [
        Connections {
            target: proxy
            function onRowsAboutToBeRemoved(parent, first, last) {
                var row = view.selectedRow()
                if (row < first)
                    return
                view.selection.clear()
                if (row > last)
                    proxy.newSelection = row - (last - first + 1)
            }
            function onRowsRemoved() { view.restorePendingSelection() }
            function onRowsAboutToBeInserted(parent, first, last) {
                var row = view.selectedRow()
                if (row < 0 || first > row)
                    return
                view.selection.clear()
                proxy.newSelection = row + (last - first + 1)
            }
            function onRowsInserted() { view.restorePendingSelection() }
            function onRowsAboutToBeMoved() { view.selection.clear() }
            function onLayoutChanged() { view.followSelectedItem() }
            // A reset leaves no row the selection could still name.
            function onModelReset() {
                proxy.newSelection = -1
                view.selection.clear()
            }
        },
        Connections {
            target: view.selection
            function onSelectionChanged() { view.publishSelection() }
        },
        TextMetrics { id: sizeMetrics; font.family: fixedFont.name; font.pixelSize: 12; text: " 0.000 GB " },
        TextMetrics { id: dateMetrics; font.family: fixedFont.name; font.pixelSize: 12 },
        Component { id: columnFactory; TableViewColumn {} },
        Rectangle {
            id: fullTextTip
            parent: view
            objectName: "fullTextTip"
            property alias text: tipLabel.text
            visible: false
            z: 100
            width: Math.min(tipLabel.implicitWidth + 10, view.width)
            height: tipLabel.implicitHeight + 6
            color: colourPalette.panelBackground
            border.color: colourPalette.font
            Text {
                id: tipLabel
                objectName: "fullTextTipLabel"
                x: 5
                y: 3
                width: parent.width - 10
                elide: Text.ElideMiddle
                font.family: fixedFont.name
                font.pixelSize: 12
                color: colourPalette.font
            }
        },

        Component {
            id: selectedCell
            Item {
                VexUICheckBox {
                    id: box
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 4
                    checked: styleData.value === true
                    onClicked: {
                        var item = proxy.get(styleData.row)
                        if (item)
                            proxy.setProperty(styleData.row, "selected", !item.selected)
                        // The click toggled the box itself; the row's value decides.
                        checked = Qt.binding(function() { return styleData.value === true })
                    }
                    onHoveredChanged: {
                        if (hovered)
                            view.hoverRow = styleData.row
                        else if (view.hoverRow === styleData.row)
                            view.hoverRow = -1
                    }
                }
            }
        },

        Component {
            id: statusCell
            Item {
                readonly property int status: styleData.value === undefined ? QCheckResult.CR_None
                                                                            : styleData.value
                onStatusChanged: restartSpin()
                Component.onCompleted: restartSpin()
                function restartSpin() {
                    spin.stop()
                    icon.rotation = 0
                    if (status === QCheckResult.CR_Checking)
                        spin.start()
                }
                Image {
                    id: icon
                    objectName: "statusIcon"
                    width: 17
                    height: 17
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 4
                    source: view.statusImage(parent.status)
                }
                NumberAnimation {
                    id: spin
                    target: icon
                    property: "rotation"
                    from: 0
                    to: 360
                    duration: 900
                    loops: Animation.Infinite
                }
            }
        },

        Component {
            id: textCell
            Item {
                clip: true
                Text {
                    id: cellLabel
                    objectName: "cellText"
                    anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 5; topMargin: 5 }
                    text: view.cellText(styleData.role, styleData.value)
                    elide: Text.ElideMiddle
                    font.family: fixedFont.name
                    font.pixelSize: 12
                    color: colourPalette.font
                }
                // Two names may shorten to the same text; hovering shows the whole one.
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.NoButton
                    onContainsMouseChanged: {
                        if (containsMouse && cellLabel.truncated)
                            view.showFullText(cellLabel.text, parent)
                        else
                            view.hideFullText(cellLabel.text)
                    }
                }
            }
        },

        Component {
            id: messageCell
            Item {
                id: cell
                objectName: "messageCell"
                clip: true
                readonly property int row: styleData.row
                readonly property var messages: styleData.value ? styleData.value : null
                readonly property int status: view.roleValue(model, "resultStatus", QCheckResult.CR_None)
                readonly property bool expanded: view.roleValue(model, "expanded", view.defaultMessageExpanded)
                readonly property int messageCount: messages ? messages.count : 0
                readonly property int flaggedCount: messages ? messages.refusedWarningCount : 0
                readonly property bool rowSelected: styleData.selected

                Column {
                    width: parent.width
                    Repeater {
                        model: cell.messages
                        delegate: Item {
                            objectName: "messageLine"
                            width: cell.width
                            // A writer refusal's plain line has a line of its own under the summary,
                            // shown with the whole list.
                            readonly property bool showsReason: model.reason !== "" && cell.expanded
                            height: view.rowHeight * (showsReason ? 2 : 1)
                            clip: true
                            visible: index === 0 || cell.expanded
                            Text {
                                id: reasonLabel
                                objectName: "reasonText"
                                visible: parent.showsReason
                                x: 10 + 6 + 10 + 12
                                y: view.rowHeight + 5 - 4
                                width: Math.min(implicitWidth, Math.max(0, cell.width - x - 10))
                                elide: Text.ElideRight
                                text: model.reason
                                font.family: fixedFont.name
                                font.pixelSize: 12
                                color: cell.rowSelected && showDetailsPanel ? colourPalette.panelBackground
                                                                            : colourPalette.font
                                MouseArea {
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    acceptedButtons: Qt.NoButton
                                    onContainsMouseChanged: {
                                        if (containsMouse && reasonLabel.truncated)
                                            view.showFullText(model.reason, reasonLabel)
                                        else
                                            view.hideFullText(model.reason)
                                    }
                                }
                            }
                            Row {
                                x: 10
                                height: view.rowHeight
                                spacing: 10
                                Item {
                                    width: 6
                                    height: 12
                                    y: 6
                                    Image {
                                        id: expander
                                        objectName: "expander"
                                        anchors.fill: parent
                                        source: "Styles/Images/expander_rest.png"
                                        visible: index === 0 && cell.messageCount > 1
                                        rotation: cell.expanded ? 45 : 0
                                    }
                                    MouseArea {
                                        anchors.fill: parent
                                        anchors.margins: -3
                                        enabled: expander.visible
                                        onClicked: proxy.setProperty(cell.row, "expanded", !cell.expanded)
                                    }
                                }
                                Text {
                                    id: messageLabel
                                    objectName: "messageText"
                                    y: 5
                                    // The count after it always shows; a long message gives way.
                                    width: Math.min(implicitWidth, Math.max(0, cell.width - 10 - 6 - 10 - 10
                                                                             - countLabel.implicitWidth - 10))
                                    elide: Text.ElideRight
                                    text: model.messageText
                                    font.family: fixedFont.name
                                    font.pixelSize: 12
                                    color: view.messageColour(model.status, cell.rowSelected)
                                    MouseArea {
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        acceptedButtons: Qt.NoButton
                                        onContainsMouseChanged: {
                                            if (containsMouse && messageLabel.truncated)
                                                view.showFullText(model.messageText, messageLabel)
                                            else
                                                view.hideFullText(model.messageText)
                                        }
                                    }
                                }
                                Text {
                                    id: countLabel
                                    objectName: "messageCount"
                                    y: 5
                                    visible: cell.status !== QCheckResult.CR_Checking
                                    text: index === 0 && cell.messageCount > 1
                                          ? qsTr(" (%n messages)", "", cell.flaggedCount) : ""
                                    font.family: fixedFont.name
                                    font.pixelSize: 12
                                    color: colourPalette.font
                                }
                            }
                        }
                    }
                }

                Item {
                    objectName: "progressLayer"
                    x: 20
                    width: cell.width - x
                    height: cell.height
                    visible: cell.status === QCheckResult.CR_Checking || cell.status === QCheckResult.CR_Queued
                    Text {
                        id: progressLabel
                        x: 5
                        y: 5
                        text: qsTr("Progress: ")
                        font.family: fixedFont.name
                        font.pixelSize: 12
                        color: colourPalette.font
                    }
                    VexUIProgressBar {
                        id: bar
                        objectName: "progressBar"
                        anchors.left: progressLabel.right
                        anchors.leftMargin: 10
                        y: 10
                        width: cell.width / 2
                        value: view.roleValue(model, "progress", 0)
                    }
                    Text {
                        objectName: "progressCount"
                        anchors.left: bar.right
                        anchors.leftMargin: 10
                        y: 5
                        visible: cell.messageCount > 0
                        text: cell.flaggedCount !== 0 ? qsTr(" (%n messages)", "", cell.flaggedCount) : ""
                        font.family: fixedFont.name
                        font.pixelSize: 12
                        color: colourPalette.font
                    }
                }
            }
        }
    ]

    rowDelegate: Rectangle {
        objectName: "rowBackground"
        readonly property int row: styleData.row !== undefined ? styleData.row : -1
        height: view.rowHeight * view.rowLines(model)
        color: showDetailsPanel && styleData.selected ? colourPalette.menuBarItemSelect
             : showDetailsPanel && row >= 0 && row === view.hoverRow ? colourPalette.menuBarItemHover
             : styleData.alternate ? colourPalette.tableOddRow : colourPalette.tableEvenRow
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
            onEntered: if (parent.row >= 0) view.hoverRow = parent.row
            onExited: if (view.hoverRow === parent.row) view.hoverRow = -1
        }
    }

    headerDelegate: Item {
        id: header
        readonly property var column: view.getColumn(styleData.column)
        readonly property string role: column ? column.role : ""
        readonly property bool sortColumn: role !== "" && role === view.sortColumnRole
        implicitHeight: view.headerHeight
        height: view.headerHeight

        Image { id: leftEdge; anchors.left: parent.left; width: 4; height: parent.height; source: "Styles/Images/tableButton_left.png" }
        Image {
            anchors { left: leftEdge.right; right: rightEdge.left }
            height: parent.height
            source: "Styles/Images/tableButton_centre.png"
        }
        Image { id: rightEdge; anchors.right: parent.right; width: 4; height: parent.height; source: "Styles/Images/tableButton_right.png" }

        Image {
            id: sortArrow
            objectName: "sortIndicator"
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 6
            source: "Styles/Images/arrowDown.png"
            visible: header.sortColumn
            rotation: view.sortIndicatorOrder === Qt.AscendingOrder ? 180 : 0
            Behavior on rotation { NumberAnimation { duration: 150 } }
        }

        Item {
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            anchors.right: sortArrow.visible ? sortArrow.left : parent.right
            VexUICheckBox {
                anchors.centerIn: parent
                visible: header.role === "selected"
                checked: proxy.allSelected
                hoverOverride: styleData.containsMouse
            }
            Row {
                visible: header.role === "messages"
                x: 10
                height: parent.height
                spacing: 10
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6
                    height: 12
                    source: "Styles/Images/expander_rest.png"
                    rotation: proxy.allExpanded ? 45 : 0
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: styleData.value
                    font.family: fixedFont.name
                    color: colourPalette.font
                }
            }
            Text {
                visible: header.role !== "selected" && header.role !== "messages"
                anchors { fill: parent; leftMargin: 5; rightMargin: 5 }
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                text: styleData.value
                font.family: fixedFont.name
                color: colourPalette.font
            }
        }
    }
}
