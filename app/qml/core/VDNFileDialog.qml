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
}
