#pragma once
// The internal consistency check: a broken contract or input a parser gives up on.

#include <stdexcept>
#include <string>

namespace util {

class assertion_failure : public std::runtime_error {
public:
    explicit assertion_failure(const std::string& condition);
};

// Returns when the condition holds, else throws assertion_failure built from the text.
void assert_true(const bool& condition, const char* text);

}  // namespace util
