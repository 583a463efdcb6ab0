#pragma once
// Test support: the layout a stored document must have.

#include <algorithm>
#include <sstream>
#include <string>

namespace NorlWriter {
namespace test {

// Where a stored document is not laid out one element a line, each level indented by two more
// spaces: one fault a line, empty when there is none.
inline std::string layoutFaults(const std::string& text) {
    std::string faults;
    int depth = 0;
    std::size_t number = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        ++number;
        const auto fault = [&](const char* what) { faults += std::to_string(number) + " " + what + ": " + line + "\n"; };
        if (line.rfind("<?", 0) == 0) continue;
        if (line.find('\t') != std::string::npos) fault("tab");
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos || line[indent] != '<') {
            fault("no element");
            continue;
        }
        const std::string body = line.substr(indent);
        const bool closing = body.compare(0, 2, "</") == 0;
        if (closing) --depth;
        if (indent != static_cast<std::size_t>(2 * std::max(depth, 0))) fault("indent");
        const auto tags = std::count(body.begin(), body.end(), '<');
        const bool withText = !closing && body.find("</") != std::string::npos;
        if (tags > (withText ? 2 : 1)) fault("joined tags");
        if (!closing && !withText && body.compare(body.size() - 2, 2, "/>") != 0) ++depth;
    }
    if (depth != 0) faults += "unbalanced\n";
    return faults;
}

}  // namespace test
}  // namespace NorlWriter
