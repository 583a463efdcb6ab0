import QtQuick 2.12
import QtQuick.Controls 1.4
import veridaneValidatorLib 1.0
import "Styles"

// The check options. Every control edits one stored setting at once; there is nothing to cancel.
VexUIWindowFrame {
    id: content
    // The main window's stored settings.
    property var settings
    signal closeRequested()

    implicitWidth: 450
    // Tall enough for every line in the interface's font: Japanese lines are taller.
    implicitHeight: Math.max(300, options.implicitHeight + 2 * 8 + 8 + 8 + buttonPanel.height + 8)
    // The frame has a size of its own; the hosting dialog sizes its window from the implicit one.
    width: implicitWidth
    height: implicitHeight

    component Heading: Text {
        font.family: fixedFont.name
        font.pixelSize: 14
        color: colourPalette.font
    }

    // A box that shows its setting and writes it back when the user changes it.
    component SettingBox: VexUICheckBox {
        id: box
        property string key
        Binding { target: box; property: "checked"; value: content.settings[box.key] }
        onCheckedChanged: if (content.settings[key] !== checked) content.settings[key] = checked
    }

    component TargetButton: VexUIRadioButton {
        id: button
        property int target
        exclusiveGroup: targets
        enabled: content.settings.resolution4K
        Binding { target: button; property: "checked"; value: content.settings.format4K === button.target }
        onCheckedChanged: if (checked && content.settings.format4K !== target) content.settings.format4K = target
    }

    ExclusiveGroup { id: targets }

    VexUIPanel {
        objectName: "optionsPanel"
        anchors { top: parent.top; left: parent.left; right: parent.right; bottom: buttonPanel.top; margins: 8 }
        Column {
            id: options
            anchors { fill: parent; margins: 8 }
            spacing: 8
            Heading { text: qsTr("Frame Rate") }
            SettingBox { objectName: "system60Box"; x: 16; key: "system60"; text: "60 (59.94i, 29.97p, 59.94p)" }
            SettingBox { objectName: "system50Box"; x: 16; key: "system50"; text: "50 (50i, 25p, 50p)" }
            SettingBox { objectName: "system24Box"; x: 16; key: "system24"; text: "24 (23.98p, 24p)" }
            Heading { text: qsTr("Format") }
            SettingBox { objectName: "sdHdBox"; x: 16; key: "resolutionSD_HD"; text: "SD/HD" }
            SettingBox { objectName: "fourKBox"; x: 16; key: "resolution4K"; text: "4K" }
            TargetButton { objectName: "serverButton"; x: 36; target: Q4KFormat.RJX; text: qsTr("Server (RJX-6100/6200)") }
            TargetButton { objectName: "deckButton"; x: 36; target: Q4KFormat.QHN; text: qsTr("Deck (QHN-7300, audio 8ch)") }
        }
    }

    VexUIPanel {
        id: buttonPanel
        height: 40
        anchors { bottom: parent.bottom; left: parent.left; right: parent.right; margins: 8 }
        VexUIButton {
            anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
            text: qsTr("OK")
            onClicked: content.closeRequested()
        }
    }
}
