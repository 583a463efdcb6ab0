import QtQuick 2.12
import QtQuick.Dialogs 1.3

FileDialog {
    id: dialog
    modality: Qt.WindowModal
    sidebarVisible: true
    title: "Please choose MXF files to be checked"
    selectMultiple: true
    nameFilters: ["MXF files (*.mxf)"]
    selectedNameFilter: "MXF files (*.mxf)"

    // The dialog ignores a folder set before it opens; put the stored one back afterwards.
    function show() {
        var previous = folder
        open()
        folder = previous
    }

    onRejected: console.log("Rejected")
}
