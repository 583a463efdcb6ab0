#include "writer/metalib/meta_lib_start.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "writer/metalib/mxf_platform.h"
#include "writer/base/NorlLogger.h"
#include "writer/metalib/meta_checks.h"
#include "writer/metalib/meta_lib.h"
#include "writer/base/annulus_buffers.h"
#include "writer/metalib/rec_metalib_log.h"

namespace {

constexpr std::size_t kPoolBytes = 0x8000000;
const MxfPlatformParams kPlatform{1, 0x305, {0, 'O', 0, 'p', 0, 't', 0, ' '}, {0, '2', 0, '.', 0, '0', 0, '0'}};

std::mutex g_start;

}  // namespace

bool getMetaLibInitializer() {
    // Its diagnostics go to the writer's log, never to the process's standard output.
    NorlWriter::routeMetaLibLog();
    std::lock_guard<std::mutex> hold(g_start);
    if (metaLibStarted()) {
        std::int32_t kind = 0, version = 0;
        std::uint8_t first[8], second[8];
        if (mxfGetPlatformInfo(&kind, &version, first, second) != 0)
            mxfSetPlatformInfo(kPlatform.deviceKind, kPlatform.version, kPlatform.firstTag, kPlatform.secondTag);
        return true;
    }
    // Page memory: zero-filled, and the pages the library never touches cost nothing.
    static void* const pool = AnnulusFileIO::allocatePages(kPoolBytes);
    static bool used = false;
    if (!pool) return false;
    // A reset since the last start left the pool written; dropping its pages zeroes it again.
    if (used && ::madvise(pool, kPoolBytes, MADV_DONTNEED) != 0) return false;
    used = true;
    initMetaLib(pool, kPoolBytes, &kPlatform);
    NorlLogger::logWrite(1, NorlLogger::LOG_INFO, false, L"MetaLibInitializer", L"MetaLibInitializer::MetaLibInitializer",
                         __LINE__, L"initMetaLib: 0x%X", static_cast<unsigned>(kPoolBytes));
    // The disc layout's index takes TESK clips at 1920x1080 and not at 1280x720.
    idxSetTESK19201080Enable(2);
    idxSetTESK1280720Enable(1);
    return true;
}
