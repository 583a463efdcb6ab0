#pragma once
// Text forms of identifiers and keys in messages: uuids as 8-4-4-4-12, keys as dotted bytes.

#include <ostream>
#include <string>
#include "truv/types.h"
#include "truv/uuid.h"

namespace util {

// Lower-case hexadecimal in storage order, "-" after bytes 4, 6, 8 and 10.
std::ostream& operator<<(std::ostream& out, const uuid& id);

std::string toString(const uuid& id);

}  // namespace util

namespace truv {

// Upper-case hexadecimal, the 16 bytes joined by ".".
std::ostream& operator<<(std::ostream& out, const KLVKey& key);

}  // namespace truv
