#pragma once
// The QML types that live in the program's component libraries, registered after the module's own
// types (qml_registration.h) in the module's order.

#include <QtQml>

#include "app/history/VDNDatabase.h"
#include "app/models/SortFilterCheckListModel.h"

inline void registerProgramQmlTypes() {
    // ReportGenerator goes in qml_registration.cpp's place.
    qmlRegisterType<SortFilterCheckListModel>("veridaneValidatorLib", 1, 0, "SortFilterCheckListModel");
    qmlRegisterType<VDNDatabase>("veridaneValidatorLib", 1, 0, "VDNDatabase");
}
