import QtQuick 2.12
import QtQuick.Controls 1.4

ScrollView {
    style: VexUIScrollViewStyle {}
}
