#pragma once
// Raised when a file cannot be used as asked (for example it cannot be opened).

#include <exception>
#include <string>
#include <utility>

namespace util {
namespace cmd {

class bad_usage : public std::exception {
public:
    explicit bad_usage(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

}  // namespace cmd
}  // namespace util
