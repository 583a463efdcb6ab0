/*
 * Accepts the enum type first, then whatever QVariant can convert to an int; the cast checks no
 * range, so 7 stays 7.
 */
#include "app/check_result.h"

QCheckResult::CheckResult QCheckResult::fromVariant(const QVariant& value) {
    if (value.userType() == qMetaTypeId<CheckResult>())
        return value.value<CheckResult>();
    bool ok = false;
    const int number = value.toInt(&ok);
    if (ok)
        return static_cast<CheckResult>(number);
    return CR_None;
}
