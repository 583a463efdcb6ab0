/*
 * Turns a failed check into a runtime_error with a common prefix ahead of the caller's text.
 */
#include "core/util/assertion.h"

namespace util {

assertion_failure::assertion_failure(const std::string& condition)
    : std::runtime_error("assertion failure: " + condition) {}

void assert_true(const bool& condition, const char* text) {
    if (!condition) throw assertion_failure(text);
}

}  // namespace util
