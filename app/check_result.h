#pragma once
// Row and message states of the desktop lists. 0 to 4 are the core library's levels unchanged;
// the negative values exist only in the desktop program.

#include <QObject>
#include <QVariant>

#include "core/api/Veridane.h"

class QCheckResult : public QObject {
    Q_OBJECT
public:
    enum CheckResult : qint32 {
        CR_None = -1,
        CR_Queued = -98,
        CR_Checking = -99,
        CR_Aborted = 0,
        CR_Refused = 1,
        CR_Refused_User = 2,
        CR_Warning = 3,
        CR_OK = 4,
    };
    Q_ENUM(CheckResult)

    // Integers are taken as they are, the enum itself too; anything else is CR_None.
    static CheckResult fromVariant(const QVariant& value);
    // Refusals and warnings are what the lists count.
    static bool isRefusedOrWarning(CheckResult status) { return status >= CR_Refused && status <= CR_Warning; }
};

Q_DECLARE_METATYPE(velk::veridane::CheckResult::Enum)
