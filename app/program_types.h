#pragma once
// The QML types that live in the program's component libraries, registered after the module's own
// types (qml_registration.h) in the module's order.

#include <QtQml>

#include "app/history/VDNDatabase.h"

inline void registerProgramQmlTypes() {
    // SortFilterCheckListModel (the sorted and filtered check list) is registered here, before the
    // history database, when it lands; ReportGenerator goes in qml_registration.cpp's place.
    qmlRegisterType<VDNDatabase>("veridaneValidatorLib", 1, 0, "VDNDatabase");
}
