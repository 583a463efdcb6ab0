#include "component/comp_master_meta.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "hdrftr/mxf_set_list.h"
#include "metalib/meta_lib.h"
#include "recording/rec_metalib_log.h"
#include "recording/annulus_buffers.h"
#include "system_identity.h"

namespace NorlWriter {

namespace {
std::string withCode(const std::string& text, std::uint32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", code);
    return text + " : result=0x" + hex;
}
}  // namespace


void ensureWriterPlatformParams() {
    static std::mutex guard;
    std::lock_guard<std::mutex> hold(guard);
    static const MxfPlatformParams params{1, 0x305, {0, 'O', 0, 'p', 0, 't', 0, ' '}, {0, '2', 0, '.', 0, '0', 0, '0'}};
    if (META_LOCK(11) == 0) {
        META_UNLOCK(11);
        std::int32_t kind = 0, version = 0;
        std::uint8_t first[8], second[8];
        if (mxfGetPlatformInfo(&kind, &version, first, second) != 0)
            mxfSetPlatformInfo(params.deviceKind, params.version, params.firstTag, params.secondTag);
        return;
    }
    // Page memory: zero-filled, and the pages the library never touches cost nothing.
    constexpr std::size_t kPool = 128u << 20;
    static void* pool = AnnulusFileIO::allocatePages(kPool);
    if (pool) initMetaLib(pool, kPool, &params);
    routeMetaLibLog();
}

ComponentDate currentUtcDate() {
    ComponentDate d;
    std::int64_t seconds = 0;
    std::tm tm{};
    win32::SystemIdentity& id = win32::systemIdentity();
    if (!id.now(seconds) || !id.utcTime(seconds, tm)) return d;
    d.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
    d.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    d.day = static_cast<std::uint8_t>(tm.tm_mday);
    d.hour = static_cast<std::uint8_t>(tm.tm_hour);
    d.minute = static_cast<std::uint8_t>(tm.tm_min);
    d.second = static_cast<std::uint8_t>(tm.tm_sec);
    return d;
}

ComponentMasterMetadata::ComponentMasterMetadata() : created(currentUtcDate()), modified(created) {}

std::uint32_t ComponentMasterMetadata::setUmid(const std::uint8_t* bytes, std::size_t length) {
    if (length > 32) return 0x88000019;
    std::memset(umid, 0, sizeof umid);
    if (bytes && length > 0) std::memcpy(umid, bytes, length);
    return 0;
}

ComponentDriverException::ComponentDriverException(const std::string& text, std::uint32_t code,
                                                   const wchar_t* function, std::int32_t line,
                                                   std::int32_t repairStatus)
    : std::domain_error(withCode(text, code)), m_repairStatus(repairStatus), m_code(code), m_function(function),
      m_line(line) {}

}  // namespace NorlWriter
