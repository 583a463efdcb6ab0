import QtQuick 2.12
import QtQuick.Controls 1.4
import veridaneValidatorLib 1.0
import "Styles"

// The File Check tab: the files to check, their filters and the check's summary and controls.
VexUIPanel {
    id: tab
    property CheckListModel checkList
    property var runner
    // The stored check options, shown in the summary labels.
    property var settings
    readonly property bool checkRunning: runner ? runner.running : false

    readonly property bool clearButtonEnabled: !table.model.noneSelected && !checkRunning
    readonly property bool reportButtonEnabled: checkList !== null && !checkList.noneSelected && !checkRunning
    readonly property bool checkButtonEnabled: runner !== undefined && !runner.aborting
                                               && checkList !== null && !checkList.noneSelected
    readonly property alias tabSelectedItem: table.tabSelectedItem
    readonly property alias defaultMessageExpanded: table.defaultMessageExpanded

    signal addFilesRequested()
    signal checkRequested()
    signal stopRequested()
    signal reportRequested()

    function removeCheckedItems() {
        table.removeCheckedItems()
    }

    function frameRateText(s) {
        var rates = []
        if (s.system60) rates.push("60")
        if (s.system50) rates.push("50")
        if (s.system24) rates.push("24")
        return qsTr("Frame Rate: %1").arg(rates.length ? rates.join(", ") : qsTr("none"))
    }

    function formatText(s) {
        var formats = []
        if (s.resolutionSD_HD) formats.push("SD/HD")
        if (s.resolution4K) formats.push(s.format4K === Q4KFormat.QHN ? qsTr("4K-Deck") : qsTr("4K-Server"))
        return qsTr("Format: %1").arg(formats.length ? formats.join(", ") : qsTr("none"))
    }

    component SummaryLabel: Text {
        anchors.verticalCenter: parent.verticalCenter
        font.family: fixedFont.name
        font.pixelSize: 13
        color: colourPalette.font
    }

    component StatusFilter: Row {
        property alias checked: box.checked
        property alias source: icon.source
        property alias boxName: box.objectName
        spacing: 2
        VexUICheckBox { id: box; checked: true; anchors.verticalCenter: parent.verticalCenter }
        Image { id: icon; width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
    }

    Item {
        id: content
        anchors { fill: parent; margins: 8 }

        Item {
            id: buttonRow
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 28

            VexUIButton {
                id: addButton
                objectName: "addFilesButton"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Add files")
                enabled: !tab.checkRunning
                onClicked: tab.addFilesRequested()
            }
            VexUIButton {
                id: clearButton
                objectName: "clearButton"
                anchors { left: addButton.right; leftMargin: 5; verticalCenter: parent.verticalCenter }
                width: 70
                text: qsTr("Clear")
                enabled: tab.clearButtonEnabled
                onClicked: tab.removeCheckedItems()
            }
            VexUIVerticalToolBarSeparator {
                id: leftSeparator
                anchors { left: clearButton.right; leftMargin: 10; verticalCenter: parent.verticalCenter }
            }
            Row {
                id: filters
                anchors { left: leftSeparator.right; leftMargin: 10; verticalCenter: parent.verticalCenter }
                spacing: 20
                StatusFilter { id: okFilter; boxName: "filterOK"; source: "Styles/Images/checked.png" }
                StatusFilter { id: warningFilter; boxName: "filterWarning"; source: "Styles/Images/warning.png" }
                StatusFilter { id: errorFilter; boxName: "filterError"; source: "Styles/Images/error.png" }
                VexUITextField {
                    id: keyword
                    objectName: "keywordField"
                    width: 150
                    anchors.verticalCenter: parent.verticalCenter
                }
                VexUIVerticalToolBarSeparator { anchors.verticalCenter: parent.verticalCenter }
            }

            VexUIButton {
                id: reportButton
                objectName: "reportButton"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                text: qsTr("Report")
                enabled: tab.reportButtonEnabled
                onClicked: tab.reportRequested()
            }
            VexUIButton {
                id: checkButton
                objectName: "checkButton"
                anchors { right: reportButton.left; rightMargin: 5; verticalCenter: parent.verticalCenter }
                strong: true
                text: tab.checkRunning ? qsTr("Stop") : qsTr("Check")
                enabled: tab.checkButtonEnabled
                onClicked: tab.checkRunning ? tab.stopRequested() : tab.checkRequested()
            }
            VexUIVerticalToolBarSeparator {
                id: rightSeparator
                anchors { right: checkButton.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
            }
            Row {
                anchors { right: rightSeparator.left; rightMargin: 10; top: parent.top; bottom: parent.bottom }
                spacing: 10
                SummaryLabel { objectName: "frameRateLabel"; text: tab.settings ? tab.frameRateText(tab.settings) : "" }
                SummaryLabel { objectName: "formatLabel"; text: tab.settings ? tab.formatText(tab.settings) : "" }
            }
        }

        VDNCheckListTableView {
            id: table
            objectName: "checkTable"
            anchors { left: parent.left; right: parent.right; top: buttonRow.bottom; topMargin: 5; bottom: parent.bottom }
            sourceModel: tab.checkList
            columnRoles: ["selected", "resultStatus", "fileName", "reelName", "size", "date", "messages"]
        }
        Binding { target: table.model; property: "filterStatusOK"; value: okFilter.checked }
        Binding { target: table.model; property: "filterStatusWarning"; value: warningFilter.checked }
        Binding { target: table.model; property: "filterStatusError"; value: errorFilter.checked }
        Binding { target: table.model; property: "filterString"; value: keyword.text }
    }
}
