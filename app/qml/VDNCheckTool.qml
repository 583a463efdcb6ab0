import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Dialogs 1.3
import QtQuick.Layouts 1.3
import QtQuick.Window 2.12
import Qt.labs.settings 1.0
import Qt.labs.folderlistmodel 2.1
import veridaneValidatorLib 1.0
import "core"
import "core/Styles"

ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    title: qsTr("QORVA/TESK Veridane")
    width: 1280
    height: 720
    minimumWidth: 1135
    minimumHeight: 180
    visible: true

    readonly property bool isJapanese: Qt.locale().name.indexOf("ja") === 0
    readonly property bool isWindows: Qt.platform.os === "windows"
    readonly property bool isMac: Qt.platform.os === "osx"
    property alias checkRunning: runner.running

    readonly property var fileCheck: tabPanel.tabFileCheck
    readonly property var history: tabPanel.tabHistory
    readonly property var activeTab: tabPanel.isCheckTabActive ? fileCheck : history
    readonly property var currentSelectedItem: activeTab ? activeTab.tabSelectedItem : null
    readonly property bool defaultCheckMessageExpanded: fileCheck ? fileCheck.defaultMessageExpanded : false
    readonly property bool defaultHistoryMessageExpanded: history ? history.defaultMessageExpanded === true : false
    readonly property bool reportMenuEnabled: activeTab ? activeTab.reportButtonEnabled === true : false
    readonly property bool clearMenuEnabled: activeTab ? activeTab.clearButtonEnabled === true : false
    readonly property bool startStopEnabled: tabPanel.isCheckTabActive && !runner.aborting
                                             && (checkRunning || !checkList.noneSelected)

    function checkFiles() {
        runner.addAllFiles(checkList)
    }

    function removeCheckedItems() {
        if (activeTab)
            activeTab.removeCheckedItems()
    }

    function openFileDialog() {
        if (!checkRunning)
            fileDialog.show()
    }

    function startOrStop() {
        if (checkRunning)
            stopConfirmation.open()
        else
            checkFiles()
    }

    // The first document by name; under a Japanese interface the Japanese one ("_ja") when present.
    function openHelp() {
        if (helpFiles.count === 0) {
            helpMessage.text = qsTr("The help document was not found in:\n%1").arg(helpFiles.folderPath)
            helpMessage.open()
            return
        }
        var index = 0
        for (var i = 0; isJapanese && i < helpFiles.count; ++i) {
            if (/_ja\.pdf$/i.test(helpFiles.get(i, "fileName"))) {
                index = i
                break
            }
        }
        var url = helpFiles.get(index, "fileURL")
        if (!Qt.openUrlExternally(url)) {
            helpMessage.text = qsTr("No viewer could be started for the help document:\n%1").arg(helpFiles.get(index, "filePath"))
            helpMessage.open()
        }
    }

    function openReportDialog() {
        reportDialog.open()
    }

    // Whether one of the window's own dialogs is open; files handed in from outside are not listed then.
    function isBlockedByModal() {
        var dialogs = [fileDialog, stopConfirmation, reportDialog, aboutDialog, settingsDialog, progressDialog,
                       helpMessage, missingFilesMessage]
        for (var i = 0; i < dialogs.length; ++i) {
            if (dialogs[i].visible)
                return true
        }
        return false
    }

    // Keys the focused controls leave unhandled.
    function handleKey(event) {
        var control = (event.modifiers & Qt.ControlModifier) !== 0
        var alt = (event.modifiers & Qt.AltModifier) !== 0
        if (event.key === Qt.Key_Tab && control) {
            tabPanel.switchTabs()
        } else if (event.key === Qt.Key_O && control) {
            openFileDialog()
        } else if (event.key === Qt.Key_F4 && alt) {
            close()
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            if (checkList.noneSelected)
                return
            if (checkRunning)
                runner.abort()
            else
                checkFiles()
        } else {
            return
        }
        event.accepted = true
    }

    VDNColourPalette {
        id: colourPalette
    }

    FontLoader {
        id: fixedFont
        name: isJapanese ? (isWindows ? "Meiryo UI" : "Hiragino Kaku Gothic ProN") : "Arial"
    }

    FontLoader {
        id: printerFont
        name: isJapanese ? (isWindows ? "MS PMincho" : "Hiragino Mincho ProN") : "Times New Roman"
    }

    VDNDatabase {
        id: historyDatabase
        databaseName: "QUELMHistory_DB"
        onError: console.exception("Database error: " + message)
        Component.onCompleted: loadDatabase()
    }

    CheckListModel {
        id: checkList
        objectName: "checkList"
    }

    ReportGenerator {
        id: reportGenerator
        fontFamily: printerFont.name
    }

    CheckListModel {
        id: historyList
        objectName: "historyList"
    }

    Settings {
        id: storedSettings
        objectName: "storedSettings"
        property alias mxfFolder: fileDialog.folder
        property bool system24: true
        property bool system50: true
        property bool system60: true
        property bool resolutionSD_HD: true
        property bool resolution4K: true
        property int format4K: Q4KFormat.RJX
    }

    WindowStateSaver {
        window: mainWindow
    }

    VeridaneValidator {
        id: runner
        system60: storedSettings.system60
        system50: storedSettings.system50
        system24: storedSettings.system24
        resolutionSD_HD: storedSettings.resolutionSD_HD
        resolution4K: storedSettings.resolution4K
        format4K: storedSettings.format4K
        database: historyDatabase
    }

    MXFFileLoader {
        id: fileLoader
        onGetListStart: progressDialog.open()
        onGetListProgress: {
            progressDialog.message = qsTr("Searching %1").arg(filename)
            progressDialog.progressMaximum = total
            progressDialog.progressValue = progress
        }
        onGetListComplete: {
            progressDialog.close()
            checkList.createFileList(urls, sizes, modificationDates, defaultCheckMessageExpanded)
            tabPanel.switchToCheckTab()
        }
    }

    FolderListModel {
        id: helpFiles
        objectName: "helpFiles"
        folder: applicationDirPath + "/HelpJapanese"
        readonly property string folderPath: decodeURIComponent(String(folder).replace(/^file:\/\//, ""))
        nameFilters: ["ZRK-QB5_*.pdf"]
        sortField: FolderListModel.Name
        showDirs: false
    }

    Connections {
        target: application
        function onOpenFile(url) {
            if (!mainWindow.isBlockedByModal())
                fileLoader.getMXXFileList([url])
        }
        function onFilesNotFound(paths) {
            missingFilesMessage.text = qsTr("These files or folders do not exist:\n%1").arg(paths.join("\n"))
            missingFilesMessage.open()
        }
    }

    Connections {
        target: fileCheck
        function onAddFilesRequested() { mainWindow.openFileDialog() }
        function onCheckRequested() { mainWindow.checkFiles() }
        function onStopRequested() { stopConfirmation.open() }
        function onReportRequested() { mainWindow.openReportDialog() }
    }

    VDNFileDialog {
        id: fileDialog
        objectName: "fileDialog"
        onAccepted: fileLoader.getMXXFileList(fileDialog.fileUrls)
    }

    VDNMessageDialog {
        id: helpMessage
        objectName: "helpMessage"
        title: qsTr("Help")
        standardButtons: StandardButton.Ok
    }

    VDNMessageDialog {
        id: missingFilesMessage
        objectName: "missingFilesMessage"
        title: qsTr("Open")
        standardButtons: StandardButton.Ok
    }

    VDNMessageDialog {
        id: stopConfirmation
        objectName: "stopConfirmation"
        title: qsTr("Stop Checking?")
        text: qsTr("Are you sure you want to stop checking?")
        standardButtons: StandardButton.Ok | StandardButton.Cancel
        onAccepted: runner.abort()
    }

    Dialog {
        id: reportDialog
        objectName: "reportDialog"
        modality: Qt.ApplicationModal
        title: qsTr("Report")
        standardButtons: StandardButton.Save | StandardButton.Cancel
        contentItem: VDNReportDialog {
            reportGenerator: reportGenerator
            checkList: checkList
            historyList: historyList
            historyDatabase: historyDatabase
            checkTabActive: tabPanel.isCheckTabActive
            onCloseRequested: reportDialog.close()
        }
    }

    Dialog {
        id: aboutDialog
        objectName: "aboutDialog"
        modality: Qt.ApplicationModal
        title: qsTr("Version Information")
        contentItem: VDNAboutDialog {
            visible: aboutDialog.visible
            onCloseRequested: aboutDialog.close()
        }
    }

    Dialog {
        id: settingsDialog
        objectName: "settingsDialog"
        modality: Qt.ApplicationModal
        title: qsTr("Settings")
        standardButtons: StandardButton.Ok
        contentItem: VDNSettingsDialog {
            settings: storedSettings
            onCloseRequested: settingsDialog.close()
        }
    }

    Dialog {
        id: progressDialog
        objectName: "progressDialog"
        modality: Qt.ApplicationModal
        title: qsTr("Finding Files")
        standardButtons: StandardButton.Cancel
        property alias message: progressContent.message
        property alias progressMinimum: progressContent.progressMinimum
        property alias progressMaximum: progressContent.progressMaximum
        property alias progressValue: progressContent.progressValue
        contentItem: VDNProgressDialog {
            id: progressContent
            onCloseRequested: progressDialog.close()
        }
        onVisibleChanged: if (!visible) fileLoader.loadCancelled()
    }

    menuBar: VexUIMenuBar {
        Menu {
            objectName: "fileMenu"
            title: qsTr("File")
            MenuItem {
                objectName: "openMenuItem"
                text: qsTr("Open")
                enabled: !checkRunning
                onTriggered: mainWindow.openFileDialog()
            }
            MenuSeparator {}
            MenuItem {
                objectName: "checkMenuItem"
                text: checkRunning ? qsTr("Stop check") : qsTr("Start check")
                enabled: startStopEnabled
                onTriggered: mainWindow.startOrStop()
            }
            MenuItem {
                objectName: "reportMenuItem"
                text: qsTr("Report")
                enabled: reportMenuEnabled
                onTriggered: mainWindow.openReportDialog()
            }
            MenuSeparator {}
            MenuItem {
                objectName: "exitMenuItem"
                text: qsTr("Exit")
                onTriggered: mainWindow.close()
            }
        }
        Menu {
            objectName: "optionsMenu"
            title: qsTr("Options")
            MenuItem {
                objectName: "clearMenuItem"
                text: qsTr("Clear")
                enabled: clearMenuEnabled
                onTriggered: mainWindow.removeCheckedItems()
            }
            MenuItem {
                objectName: "settingsMenuItem"
                text: isMac ? qsTr("Options") : qsTr("Settings")
                onTriggered: settingsDialog.open()
            }
        }
        Menu {
            objectName: "helpMenu"
            title: qsTr("Help")
            MenuItem {
                objectName: "helpMenuItem"
                text: qsTr("Help")
                onTriggered: mainWindow.openHelp()
            }
            MenuItem {
                objectName: "aboutMenuItem"
                text: isMac ? qsTr("About") : qsTr("Version Information")
                onTriggered: aboutDialog.open()
            }
        }
    }

    VexUIWindowFrame {
        id: frame
        anchors.fill: parent
        topVisible: false
        Keys.onPressed: mainWindow.handleKey(event)

        DropArea {
            anchors.fill: parent
            onEntered: {
                if (!mainWindow.checkRunning && drag.hasUrls)
                    drag.accept(Qt.CopyAction)
                else
                    drag.accepted = false
            }
            onDropped: {
                if (drop.hasUrls && !mainWindow.checkRunning)
                    fileLoader.getMXXFileList(drop.urls)
            }
        }

        SplitView {
            id: split
            orientation: Qt.Vertical
            anchors { fill: parent; topMargin: 4; leftMargin: 8; rightMargin: 8; bottomMargin: 8 }
            handleDelegate: Item { height: 2 }

            VDNTabPanel {
                id: tabPanel
                objectName: "tabPanel"
                Layout.fillHeight: true
                checkList: checkList
                runner: runner
                settings: storedSettings
                historyDatabase: historyDatabase
                historyList: historyList
                detailsPanel: detailsPanel
                reportDialog: reportDialog
            }

            VDNDetailsPanel {
                id: detailsPanel
                objectName: "detailsPanel"
                visible: showDetailsPanel
                currentSelectedItem: mainWindow.currentSelectedItem
                Layout.minimumHeight: 30
                Layout.maximumHeight: split.height - 128
                // A drag sets the height the panel opens to next time.
                onHeightChanged: if (split.resizing) lastHeight = height
                Behavior on height {
                    enabled: !split.resizing
                    NumberAnimation { duration: 150; easing.type: Easing.InQuad }
                }
            }
        }
    }

    // A closed dialog can leave the window without a focused item, and keys would go nowhere.
    onActiveFocusItemChanged: if (!activeFocusItem) refocus.restart()
    onActiveChanged: if (active && !activeFocusItem) refocus.restart()
    Timer {
        id: refocus
        interval: 0
        onTriggered: if (mainWindow.active && !mainWindow.activeFocusItem) tabPanel.forceActiveFocus()
    }

    onClosing: {
        if (runner.running)
            runner.abort()
    }

    Component.onCompleted: {
        application.splashVisible = false
        application.applicationWindow = mainWindow
    }
}
