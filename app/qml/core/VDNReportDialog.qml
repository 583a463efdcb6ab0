import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Dialogs 1.3
import QtQuick.Layouts 1.3
import Qt.labs.settings 1.0
import "Styles"

// The content of the "Report" dialog: the report's header texts, whether detailed reports go
// with it, and the run of the report generator over the selected rows of the active list.
VexUIWindowFrame {
    id: reportDialog

    // Set by the host.
    property var reportGenerator: null
    property var checkList: null
    property var historyList: null
    property var historyDatabase: null
    property bool checkTabActive: true
    // Emitted whenever the dialog is done: Cancel, a saved PDF, or the confirmation accepted.
    signal closeRequested()

    property string savedReportFile: qsTr("undefined")
    readonly property alias errorDialog: errorDialog
    readonly property alias savedDialog: savedDialog
    readonly property alias pdfSavedDialog: pdfSavedDialog
    readonly property alias saveDialog: saveDialog

    implicitWidth: 450
    implicitHeight: 300
    width: implicitWidth
    height: implicitHeight

    function chooseDestination() {
        // The dialog ignores a folder set before it opens; put the stored one back afterwards.
        var previous = saveDialog.folder
        saveDialog.open()
        saveDialog.folder = previous
    }

    function saveReportTo(reportUrl) {
        // The next report starts where this one went; the dialog itself would store the folder
        // only when it is set, one opening late.
        var chosen = reportUrl.toString()
        saveDialog.folder = chosen.substring(0, chosen.lastIndexOf("/"))
        var detailed = detailsBox.checked
        if (!generateReport(reportUrl, detailed))
            errorDialog.open()
        else if (detailed)
            savedDialog.open()
        else
            pdfSaved()
    }

    // A PDF without details is shown in the desktop's viewer; say where it went either way.
    function pdfSaved() {
        var text = qsTr("The check result (.pdf) has been saved to:\n%1").arg(reportGenerator.savedPath())
        if (!reportGenerator.documentOpened())
            text += "\n" + qsTr("No viewer could be started to show it.")
        pdfSavedDialog.text = text
        pdfSavedDialog.open()
    }

    function generateReport(reportUrl, detailedreports) {
        var list = checkTabActive ? checkList : historyList
        if (!list || !reportGenerator)
            return false
        if (!reportGenerator.openReport(reportUrl, settings.reportNumber, settings.reportFrom, settings.reportTo,
                                        settings.reportNotes, detailedreports))
            return false
        if (list === historyList && historyDatabase)
            list.loadDetailedMessagesForSelectedItems(historyDatabase)
        for (var i = 0; i < list.count; ++i) {
            var item = list.get(i)
            if (!item.selected)
                continue
            var messages = []
            var count = item.messages ? item.messages.count : 0
            for (var j = 0; j < count; ++j) {
                var message = item.messages.get(j)
                messages.push({ "status": message.status, "messageText": message.messageText,
                                "reason": message.reason })
            }
            if (!reportGenerator.addFile(item.fileName, item.reelName, item.size, item.date, item.checkDate,
                                         item.resultStatus, messages, item.detailedMessages))
                return false
        }
        if (!reportGenerator.saveReport())
            return false
        // The whole path, as the PDF message gives it: the name alone does not say where it went.
        savedReportFile = reportGenerator.savedPath()
        return true
    }

    component FieldLabel: Text {
        Layout.preferredWidth: 40
        horizontalAlignment: Text.AlignRight
        font.family: fixedFont.name
        font.pixelSize: 12
        color: colourPalette.font
    }

    Settings {
        id: settings
        property alias reportFolder: saveDialog.folder
        property alias reportNumber: numberField.text
        property alias reportFrom: fromArea.text
        property alias reportTo: toArea.text
        property alias reportNotes: notesArea.text
        property alias includeDetailedReports: detailsBox.checked
    }

    VexUIPanel {
        id: contentPanel
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: buttonPanel.top; margins: 8 }

        ColumnLayout {
            anchors { fill: parent; margins: 8 }
            spacing: 8

            RowLayout {
                spacing: 8
                FieldLabel { text: qsTr("Number") }
                VexUITextField {
                    id: numberField
                    objectName: "numberField"
                    Layout.fillWidth: true
                    font.pixelSize: 12
                }
            }
            RowLayout {
                spacing: 8
                FieldLabel { text: qsTr("To"); Layout.alignment: Qt.AlignTop }
                VexUITextArea {
                    id: toArea
                    objectName: "toArea"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 58
                    font.pixelSize: 12
                    verticalAlignment: TextEdit.AlignTop
                }
            }
            RowLayout {
                spacing: 8
                FieldLabel { text: qsTr("From"); Layout.alignment: Qt.AlignTop }
                VexUITextArea {
                    id: fromArea
                    objectName: "fromArea"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 58
                    font.pixelSize: 12
                    verticalAlignment: TextEdit.AlignTop
                }
            }
            RowLayout {
                spacing: 8
                Layout.fillHeight: true
                FieldLabel { text: qsTr("Notes"); Layout.alignment: Qt.AlignTop }
                VexUITextArea {
                    id: notesArea
                    objectName: "notesArea"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    font.pixelSize: 12
                    verticalAlignment: TextEdit.AlignTop
                }
            }
        }
    }

    Item {
        id: buttonPanel
        height: 40
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 8; rightMargin: 8; bottomMargin: 8 }

        VexUICheckBox {
            id: detailsBox
            objectName: "detailsBox"
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            text: qsTr("Include detailed reports")
        }
        VexUIButton {
            id: cancelButton
            objectName: "cancelButton"
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            text: qsTr("Cancel")
            onClicked: reportDialog.closeRequested()
        }
        VexUIButton {
            id: okButton
            objectName: "okButton"
            anchors { right: cancelButton.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
            text: qsTr("OK")
            onClicked: reportDialog.chooseDestination()
        }
    }

    FileDialog {
        id: saveDialog
        title: qsTr("Please enter report destination")
        selectExisting: false
        selectMultiple: false
        nameFilters: [detailsBox.checked ? qsTr("Report files(*.zip)") : qsTr("Report files(*.pdf)")]
        selectedNameFilter: nameFilters[0]
        onAccepted: reportDialog.saveReportTo(fileUrl)
    }

    VDNMessageDialog {
        id: errorDialog
        title: qsTr("Error saving report")
        text: qsTr("Error saving report file, please try again")
        standardButtons: StandardButton.Ok
    }

    VDNMessageDialog {
        id: pdfSavedDialog
        title: qsTr("Saving report")
        standardButtons: StandardButton.Ok
        onAccepted: reportDialog.closeRequested()
    }

    VDNMessageDialog {
        id: savedDialog
        title: qsTr("Saving detailed report")
        text: qsTr("Check result (.pdf) and detailed reports (.txt) have been saved to:\n%1").arg(reportDialog.savedReportFile)
        standardButtons: StandardButton.Ok
        onAccepted: reportDialog.closeRequested()
    }
}
