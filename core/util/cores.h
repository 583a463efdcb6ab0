#pragma once

namespace util {

// The processor cores this process may run on (its affinity, so a pinned process counts only its
// own); at least 1.
unsigned usableCores();

}  // namespace util
