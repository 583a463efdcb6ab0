import QtQuick 2.12
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4

CalendarStyle {
    id: calendarStyle
    readonly property int navigationButtonSize: 18

    gridColor: colourPalette.font

    background: VexUIPanel {
        implicitWidth: 250
        implicitHeight: 250
    }

    navigationBar: Item {
        height: title.implicitHeight * 2

        VexUIImageButton {
            id: previousMonth
            objectName: "previousMonthButton"
            width: calendarStyle.navigationButtonSize
            height: calendarStyle.navigationButtonSize
            anchors.left: parent.left
            anchors.leftMargin: (parent.height - height) / 2
            anchors.verticalCenter: parent.verticalCenter
            imgSource: "Images/scrollLeft_rest.png"
            imgDownSource: "Images/scrollLeft_pressed.png"
            imgOverSource: "Images/scrollLeft_hover.png"
            onClicked: control.showPreviousMonth()
        }
        Text {
            id: title
            objectName: "calendarTitle"
            anchors.left: previousMonth.right
            anchors.right: nextMonth.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            fontSizeMode: Text.Fit
            font.family: fixedFont.name
            color: colourPalette.font
            // A Japanese title puts the year first.
            text: control.locale.name.indexOf("ja") === 0
                  ? new Date(control.visibleYear, control.visibleMonth, 1).toLocaleDateString(control.locale, "yyyy ")
                    + control.locale.standaloneMonthName(control.visibleMonth)
                  : styleData.title
        }
        VexUIImageButton {
            id: nextMonth
            objectName: "nextMonthButton"
            width: calendarStyle.navigationButtonSize
            height: calendarStyle.navigationButtonSize
            anchors.right: parent.right
            anchors.rightMargin: (parent.height - height) / 2
            anchors.verticalCenter: parent.verticalCenter
            imgSource: "Images/scrollRight_rest.png"
            imgDownSource: "Images/scrollRight_pressed.png"
            imgOverSource: "Images/scrollRight_hover.png"
            onClicked: control.showNextMonth()
        }
    }

    dayOfWeekDelegate: Item {
        implicitHeight: 20
        Text {
            anchors.centerIn: parent
            text: control.locale.dayName(styleData.dayOfWeek, control.dayOfWeekFormat)
            font.family: fixedFont.name
            color: colourPalette.font
        }
    }

    dayDelegate: Rectangle {
        color: styleData.selected ? colourPalette.menuBarItemSelect
               : styleData.hovered ? colourPalette.menuBarItemHover : "transparent"
        Text {
            anchors.centerIn: parent
            text: styleData.date.getDate()
            font.family: fixedFont.name
            font.underline: styleData.selected
            color: !styleData.valid ? colourPalette.fontDisabled
                   : styleData.selected ? colourPalette.paneBody
                   : styleData.visibleMonth ? colourPalette.font : colourPalette.fontDisabled
        }
    }
}
