import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Layouts 1.3
import veridaneValidatorLib 1.0

// The File Check tab: its button row and the list of files with their results.
Item {
    id: tab
    property var model
    property var runner
    signal addFilesClicked()

    function statusText(status) {
        switch (status) {
        case QCheckResult.CR_Queued: return qsTr("Queued")
        case QCheckResult.CR_Checking: return qsTr("Checking")
        case QCheckResult.CR_Aborted: return qsTr("Aborted")
        case QCheckResult.CR_Refused: return qsTr("Refused")
        case QCheckResult.CR_Refused_User: return qsTr("Refused (options)")
        case QCheckResult.CR_Warning: return qsTr("Warning")
        case QCheckResult.CR_OK: return qsTr("OK")
        }
        return ""
    }

    RowLayout {
        id: buttons
        anchors.left: parent.left
        anchors.right: parent.right
        height: 28
        Button {
            text: qsTr("Add files")
            enabled: !runner.running
            onClicked: tab.addFilesClicked()
        }
        Item { Layout.fillWidth: true }
        Button {
            id: checkButton
            objectName: "checkButton"
            text: runner.running ? qsTr("Stop") : qsTr("Check")
            enabled: !runner.aborting && (runner.running || !model.noneSelected)
            onClicked: runner.running ? runner.abort() : runner.addAllFiles(model)
        }
    }

    TableView {
        id: table
        objectName: "checkTable"
        anchors.top: buttons.bottom
        anchors.topMargin: 5
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        model: tab.model

        TableViewColumn {
            role: "selected"
            title: ""
            width: 30
            delegate: CheckBox {
                checked: styleData.value === true
                onClicked: tab.model.setProperty(styleData.row, "selected", checked)
            }
        }
        TableViewColumn {
            role: "resultStatus"
            title: qsTr("Result")
            width: 110
            delegate: Text {
                text: {
                    var item = tab.model.get(styleData.row)
                    var s = tab.statusText(styleData.value)
                    return (item && styleData.value === QCheckResult.CR_Checking) ? s + " " + item.progress + "%" : s
                }
                verticalAlignment: Text.AlignVCenter
            }
        }
        TableViewColumn { role: "fileName"; title: qsTr("File Name"); width: 240 }
        TableViewColumn { role: "reelName"; title: qsTr("Path"); width: 300 }
        TableViewColumn { role: "size"; title: qsTr("Size"); width: 100 }
        TableViewColumn {
            role: "messages"
            title: qsTr("Messages")
            width: 460
            delegate: Text {
                text: {
                    var list = styleData.value
                    if (!list || list.count === 0)
                        return ""
                    var first = list.get(0)
                    return first.messageText + (list.count > 1 ? "  (+" + (list.count - 1) + ")" : "")
                }
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
