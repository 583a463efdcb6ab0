import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Layouts 1.3
import QtQuick.Window 2.12
import veridaneValidatorLib 1.0
import "core"

ApplicationWindow {
    id: mainWindow
    title: qsTr("QORVA/TESK Veridane")
    width: 1280
    height: 720
    minimumWidth: 1135
    minimumHeight: 180
    visible: true

    property alias checkRunning: runner.running

    function checkFiles() {
        runner.addAllFiles(checkList)
    }

    CheckListModel {
        id: checkList
    }

    VDNDatabase {
        id: historyDatabase
        databaseName: "QUELMHistory_DB"
        onError: console.exception("Database error: " + message)
        Component.onCompleted: loadDatabase()
    }

    // The report generator and the stored settings join here when they land.
    VeridaneValidator {
        id: runner
        database: historyDatabase
    }

    MXFFileLoader {
        id: fileLoader
        onGetListStart: progressPanel.visible = true
        onGetListProgress: {
            progressPanel.message = qsTr("Searching %1").arg(filename)
            progressPanel.progressMaximum = total
            progressPanel.progressValue = progress
        }
        onGetListComplete: {
            progressPanel.visible = false
            checkList.createFileList(urls, sizes, modificationDates, false)
        }
    }

    Connections {
        target: application
        function onOpenFile(url) { fileLoader.getMXXFileList([url]) }
    }

    VDNFileDialog {
        id: fileDialog
        onAccepted: fileLoader.getMXXFileList(fileDialog.fileUrls)
    }

    VDNMXFFileCheck {
        anchors.fill: parent
        anchors.margins: 8
        model: checkList
        runner: runner
        onAddFilesClicked: fileDialog.show()
    }

    VDNProgressPanel {
        id: progressPanel
        anchors.centerIn: parent
        visible: false
        onVisibleChanged: if (!visible) fileLoader.loadCancelled()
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
