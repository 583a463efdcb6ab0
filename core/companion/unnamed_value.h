#pragma once
// A value a calculation meets that this check has no name or rule for: the internal check that
// failed, and the value in words a user can look up in the file.

#include <string>
#include "core/util/assertion.h"

namespace lumbra {

class UnnamedValue : public util::assertion_failure {
public:
    UnnamedValue(const std::string& condition, std::string value)
        : util::assertion_failure(condition), m_value(std::move(value)) {}
    const std::string& value() const { return m_value; }

private:
    std::string m_value;
};

}  // namespace lumbra
