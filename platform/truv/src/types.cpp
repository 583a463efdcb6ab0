#include "truv/types.h"

#include <cstdio>

namespace truv {

std::string KLVKey::toString() const {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? ".%02x" : "%02x", bytes[i]);
        out += buf;
    }
    return out;
}

}  // namespace truv
