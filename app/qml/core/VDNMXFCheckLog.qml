import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Dialogs 1.2
import veridaneValidatorLib 1.0
import "Styles"

// The History tab: searches the history database by date range, result status and keyword and
// shows the found checks. Clearing rows only changes the list, never the database.
VexUIPanel {
    id: tab

    // Supplied by the main window.
    property var database: null
    property CheckListModel historyList: null
    property var detailsPanel: null
    property var reportDialog: null

    property alias keyword: keywordField.text
    readonly property bool clearButtonEnabled: !historyTable.model.noneSelected
    readonly property bool reportButtonEnabled: historyList !== null && !historyList.noneSelected
    property alias tabSelectedItem: historyTable.tabSelectedItem
    property alias defaultMessageExpanded: historyTable.defaultMessageExpanded

    // Without a details panel object the program's switch tells whether the panel is shown.
    readonly property bool detailsShown: detailsPanel ? detailsPanel.visible
                                         : (typeof showDetailsPanel !== "undefined" && showDetailsPanel === true)

    function removeCheckedItems() {
        historyTable.removeCheckedItems()
    }

    function statusList() {
        var statuses = []
        if (okBox.checked)
            statuses.push(QCheckResult.CR_OK)
        if (warningBox.checked)
            statuses.push(QCheckResult.CR_Warning)
        if (errorBox.checked) {
            statuses.push(QCheckResult.CR_Refused_User)
            statuses.push(QCheckResult.CR_Refused)
        }
        return statuses
    }

    function search() {
        if (!startPicker.validate() || !endPicker.validate())
            return
        var days = Math.trunc((endPicker.selectedDate.getTime() - startPicker.selectedDate.getTime())
                              / (24 * 3600 * 1000))
        if (days < 0) {
            invalidRangeDialog.open()
            return
        }
        database.getCheckHistoryResults(historyList, statusList(), keyword, startPicker.selectedDate,
                                        endPicker.selectedDate, defaultMessageExpanded)
    }

    // A history row carries "." until its detailed log is fetched for the details panel.
    onTabSelectedItemChanged: {
        var item = tabSelectedItem
        if (item && item.detailedMessages === "." && detailsShown && database)
            historyList.setObjectProperty(item, "detailedMessages", database.getDetailedMessages(item.uid))
    }

    Row {
        id: toolRow
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 8
        height: 28
        spacing: 10

        VexUIButton {
            id: clearButton
            objectName: "clearButton"
            width: 70
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Clear")
            enabled: tab.clearButtonEnabled
            onClicked: tab.removeCheckedItems()
        }
        VexUIVerticalToolBarSeparator {
            anchors.verticalCenter: parent.verticalCenter
        }
        Row {
            spacing: 20
            anchors.verticalCenter: parent.verticalCenter
            Row {
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                VexUICheckBox {
                    id: okBox
                    objectName: "okBox"
                    anchors.verticalCenter: parent.verticalCenter
                    checked: true
                }
                Image {
                    width: 18
                    height: 18
                    anchors.verticalCenter: parent.verticalCenter
                    source: "Styles/Images/checked.png"
                }
            }
            Row {
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                VexUICheckBox {
                    id: warningBox
                    objectName: "warningBox"
                    anchors.verticalCenter: parent.verticalCenter
                    checked: true
                }
                Image {
                    width: 18
                    height: 18
                    anchors.verticalCenter: parent.verticalCenter
                    source: "Styles/Images/warning.png"
                }
            }
            Row {
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                VexUICheckBox {
                    id: errorBox
                    objectName: "errorBox"
                    anchors.verticalCenter: parent.verticalCenter
                    checked: true
                }
                Image {
                    width: 18
                    height: 18
                    anchors.verticalCenter: parent.verticalCenter
                    source: "Styles/Images/error.png"
                }
            }
        }
        Row {
            spacing: 5
            anchors.verticalCenter: parent.verticalCenter
            DatePicker {
                id: startPicker
                objectName: "startPicker"
                width: 145
                buttonTooltop: qsTr("Choose the search start date")
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "~"
                font.pixelSize: 20
                color: colourPalette.font
            }
            DatePicker {
                id: endPicker
                objectName: "endPicker"
                width: 145
                buttonTooltop: qsTr("Choose the search end date")
            }
        }
        VexUITextField {
            id: keywordField
            objectName: "keywordField"
            width: 150
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: 12
            font.family: fixedFont.name
        }
        VexUIButton {
            objectName: "searchButton"
            width: 40
            anchors.verticalCenter: parent.verticalCenter
            iconSource: "Images/searchIcon.png"
            tooltip: qsTr("Search")
            onClicked: tab.search()
        }
    }

    VexUIButton {
        objectName: "reportButton"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: toolRow.verticalCenter
        text: qsTr("Report")
        enabled: tab.reportButtonEnabled
        onClicked: if (tab.reportDialog) tab.reportDialog.open()
    }

    VDNCheckListTableView {
        id: historyTable
        objectName: "historyTable"
        anchors.top: toolRow.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        anchors.topMargin: 5
        sourceModel: tab.historyList
        columnRoles: ["selected", "resultStatus", "fileName", "date", "reelName", "size", "checkDate", "messages"]
    }

    VDNMessageDialog {
        id: invalidRangeDialog
        objectName: "invalidRangeDialog"
        title: qsTr("Invalid date range")
        text: qsTr("Start date must be before end date!")
        standardButtons: StandardButton.Ok
    }
}
