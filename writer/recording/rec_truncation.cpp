/*
 * Keeps one process-wide atomic status, created at 0 on first use and overwritten by each set.
 */
#include "writer/recording/rec_truncation.h"

namespace NorlWriter {

std::atomic<std::uint32_t>& truncateStatus() {
    static std::atomic<std::uint32_t> status{0};
    return status;
}

void setTruncateStatus(NORL_TRUNCATE_STATUS status) { truncateStatus() = status; }

}  // namespace NorlWriter
