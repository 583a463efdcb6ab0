import QtQuick 2.12
import QtQuick.Controls 1.4

Rectangle {
    id: panel
    property alias message: label.text
    property alias progressMinimum: bar.minimumValue
    property alias progressMaximum: bar.maximumValue
    property alias progressValue: bar.value

    width: 420
    height: 110
    color: "#f0f0f0"
    border.color: "#808080"

    Column {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8
        Text { text: qsTr("Finding Files"); font.bold: true }
        Text { id: label; width: parent.width; elide: Text.ElideMiddle }
        ProgressBar { id: bar; width: parent.width; minimumValue: 0 }
        Button { text: qsTr("Cancel"); onClicked: panel.visible = false }
    }
}
