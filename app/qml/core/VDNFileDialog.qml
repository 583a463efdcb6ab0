import QtQuick 2.12
import QtQuick.Dialogs 1.3
import QtQml 2.12

FileDialog {
    id: dialog
    modality: Qt.WindowModal
    sidebarVisible: true
    title: qsTr("Please choose MXF files to be checked")
    selectMultiple: true
    nameFilters: [qsTr("MXF files (*.mxf)")]
    selectedNameFilter: nameFilters[0]

    // The dialog ignores a folder set before it opens; put the stored one back afterwards.
    function show() {
        var previous = folder
        open()
        folder = previous
    }

    // Kept for debugging only: QT_LOGGING_RULES="vdn.filedialog.debug=true" shows it.
    readonly property LoggingCategory log: LoggingCategory {
        name: "vdn.filedialog"
        defaultLogLevel: LoggingCategory.Warning
    }

    onRejected: console.log(log, "Rejected")
    // The folder of the chosen files is stored as they are taken; the dialog itself tells of a
    // folder change only when the folder is set, which would store it one opening late.
    onAccepted: {
        if (fileUrls.length > 0) {
            var first = fileUrls[0].toString()
            folder = first.substring(0, first.lastIndexOf("/"))
        }
    }
}
