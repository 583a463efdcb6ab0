import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Dialogs 1.2
import QtQuick.Window 2.12
import "Styles"

// A date field with a calendar pop-up. The text follows the calendar and the calendar follows
// valid text; invalid text turns red and leaves the calendar's date alone.
Item {
    id: picker

    property alias calendar: calendar
    property alias selectedDate: calendar.selectedDate
    property alias buttonTooltop: calendarButton.tooltip
    property bool allowEmpty: false
    property var parentWindow: Window.window
    property bool separateCalendarWindow: false
    readonly property var popupWindow: popupLoader.item

    signal dateSelected()
    signal beforeCalendarOpen()

    readonly property string dateFormat: Qt.locale().dateFormat(Locale.NarrowFormat)
                                         .replace(/M+/g, "MM").replace(/d+/g, "dd").replace(/y+/g, "yyyy")
    readonly property string inputMask: Qt.formatDate(new Date(), dateFormat).replace(/[0-9]/g, "9") + "; "
    readonly property string emptyValue: inputMask.replace(/9/g, "").slice(0, -2)
    // The toolkit's calendar refuses a null date, so an empty field is remembered here.
    property bool nullSelected: false
    readonly property string dateString: nullSelected ? emptyValue : Qt.formatDate(calendar.selectedDate, dateFormat)
    property bool textEdited: false
    readonly property alias isValid: field.isValid

    implicitWidth: row.implicitWidth
    implicitHeight: 30

    // The date operations the picker needs.
    QtObject {
        id: dateUtil
        readonly property date minimumDate: new Date(1900, 0, 1)
        readonly property date maximumDate: new Date(9999, 11, 31)

        function isNullDate(date) {
            return date === null || date === undefined || isNaN(date.getTime())
        }
        function nullDate() {
            return new Date(NaN)
        }
        function isValidDate(date) {
            return !isNullDate(date) && date.getTime() >= minimumDate.getTime()
                   && date.getTime() <= maximumDate.getTime()
        }
    }

    function currentDate() {
        return nullSelected ? dateUtil.nullDate() : calendar.selectedDate
    }

    function datesEqual(date1, date2) {
        var null1 = dateUtil.isNullDate(date1)
        var null2 = dateUtil.isNullDate(date2)
        if (null1 || null2)
            return null1 && null2
        return date1.getTime() === date2.getTime()
    }

    function validate() {
        if (field.isValid)
            return true
        invalidDateDialog.open()
        return false
    }

    function takeText() {
        var text = field.text
        var date
        var valid
        if ((text === "" || text === emptyValue) && allowEmpty) {
            date = dateUtil.nullDate()
            valid = true
        } else {
            date = Date.fromLocaleDateString(Qt.locale(), text, dateFormat)
            valid = field.acceptableInput && !isNaN(date.getTime()) && dateUtil.isValidDate(date)
        }
        field.isValid = valid
        if (!valid || datesEqual(date, currentDate()))
            return
        if (dateUtil.isNullDate(date)) {
            nullSelected = true
        } else {
            calendar.selectedDate = date
            nullSelected = false
        }
        textEdited = true
    }

    function placeCalendar() {
        if (!parentWindow)
            return
        var point = calendarButton.mapToItem(parentWindow.contentItem, row.x, picker.y + row.height - 5)
        if (separateCalendarWindow && popupWindow) {
            popupWindow.x = point.x + parentWindow.x
            popupWindow.y = point.y + parentWindow.y
            calendar.x = 0
            calendar.y = 0
        } else {
            calendar.x = point.x
            calendar.y = point.y
        }
    }

    function openCalendar() {
        beforeCalendarOpen()
        placeCalendar()
        textEdited = false
        if (separateCalendarWindow && popupWindow)
            popupWindow.show()
        calendar.visible = true
    }

    function hideCalendar() {
        if (!calendar.visible)
            return
        calendar.visible = false
        if (popupWindow && popupWindow.visible)
            popupWindow.close()
        dateSelected()
        field.text = Qt.binding(function() { return picker.dateString })
    }

    Connections {
        target: picker.parentWindow
        function onVisibleChanged() {
            if (!picker.parentWindow.visible)
                picker.hideCalendar()
        }
        function onXChanged() {
            if (picker.popupWindow && picker.popupWindow.visible)
                picker.placeCalendar()
        }
        function onYChanged() {
            if (picker.popupWindow && picker.popupWindow.visible)
                picker.placeCalendar()
        }
    }

    Row {
        id: row
        height: 30
        spacing: 5

        VexUITextField {
            id: field
            objectName: "dateField"
            width: 100
            anchors.verticalCenter: parent.verticalCenter
            inputMask: picker.inputMask
            text: picker.dateString
            onTextChanged: picker.takeText()
            onActiveFocusChanged: if (activeFocus) picker.textEdited = false
            onEditingFinished: if (isValid && picker.textEdited) picker.dateSelected()
        }
        VexUIButton {
            id: calendarButton
            objectName: "calendarButton"
            width: 40
            anchors.verticalCenter: parent.verticalCenter
            iconSource: "Images/calendar.png"
            onClicked: picker.openCalendar()
        }
    }

    // Dims the window behind an open calendar; a click outside the calendar closes it.
    Rectangle {
        id: shade
        parent: picker.parentWindow && !picker.separateCalendarWindow ? picker.parentWindow.contentItem : picker
        anchors.fill: parent
        z: 1000
        color: "black"
        visible: opacity > 0
        opacity: calendar.visible && !picker.separateCalendarWindow ? 0.5 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        MouseArea {
            anchors.fill: parent
            enabled: calendar.visible
            onClicked: picker.hideCalendar()
        }
    }

    // The calendar's own frameless window, made only when asked for.
    Loader {
        id: popupLoader
        active: picker.separateCalendarWindow
        sourceComponent: Window {
            width: 250
            height: 250
            flags: Qt.FramelessWindowHint | Qt.Tool
            onVisibleChanged: if (!visible) picker.hideCalendar()
        }
    }
    Calendar {
        id: calendar
        objectName: "calendar"
        parent: picker.separateCalendarWindow && picker.popupWindow ? picker.popupWindow.contentItem
                : (picker.parentWindow ? picker.parentWindow.contentItem : picker)
        width: 250
        height: 250
        z: 1001
        visible: false
        frameVisible: false
        minimumDate: dateUtil.minimumDate
        maximumDate: dateUtil.maximumDate
        style: VexUICalendarStyle {}

        onSelectedDateChanged: picker.nullSelected = false
        onClicked: picker.hideCalendar()
        onVisibleChanged: if (visible) forceActiveFocus()
        Keys.onPressed: {
            switch (event.key) {
            case Qt.Key_Back:
            case Qt.Key_Enter:
            case Qt.Key_Return:
            case Qt.Key_Escape:
            case Qt.Key_Space:
                event.accepted = true
                picker.hideCalendar()
            }
        }
    }

    VDNMessageDialog {
        id: invalidDateDialog
        objectName: "invalidDateDialog"
        title: qsTr("Invalid date")
        text: qsTr("Please enter a date in format %1").arg(picker.dateFormat)
        standardButtons: StandardButton.Ok
        onAccepted: field.forceActiveFocus()
    }
}
