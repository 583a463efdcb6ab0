import QtQuick 2.12
import QtQuick.Controls 1.4
import "Styles"

// The two tabs of the main window: the files to check and the checks done before.
VexUITabView {
    id: panel
    property var checkList
    property var runner
    property var settings
    property var historyDatabase
    property var historyList
    property var detailsPanel
    property var reportDialog

    readonly property bool isCheckTabActive: currentIndex === 0
    readonly property alias tabFileCheck: fileCheckTab.item
    readonly property alias tabHistory: historyTab.item

    largeTabSize: true
    leftTabMargin: 0
    minimumTabWidth: 160
    focus: true

    function switchTabs() {
        currentIndex = (currentIndex + 1) % count
    }

    function switchToCheckTab() {
        currentIndex = 0
    }

    Tab {
        id: fileCheckTab
        title: qsTr("File Check")
        active: true
        VDNMXFFileCheck {
            objectName: "fileCheckTab"
            checkList: panel.checkList
            runner: panel.runner
            settings: panel.settings
        }
    }

    Tab {
        id: historyTab
        title: qsTr("History")
        active: true
        VDNMXFCheckLog {
            objectName: "historyTab"
            database: panel.historyDatabase
            historyList: panel.historyList
            detailsPanel: panel.detailsPanel
            reportDialog: panel.reportDialog
        }
    }
}
