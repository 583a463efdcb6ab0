/*
 * Implements the setters of the component's master metadata and the exception that the driver
 * throws. The exception keeps its code as a number and also puts it in the message, so a log of
 * the text alone still shows it.
 */
#include "writer/component/comp_master_meta.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "writer/hdrftr/mxf_set_list.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_lib_start.h"
#include "writer/base/annulus_buffers.h"
#include "writer/metafiles/rec_timestamp.h"
#include "platform/win32/system_identity.h"

namespace NorlWriter {

namespace {
std::string withCode(const std::string& text, std::uint32_t code) {
    // Eight hex digits and the null fit easily. Code 0x8F000006 is shown as result=0x8f000006.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", code);
    return text + " : result=0x" + hex;
}
}  // namespace


void ensureWriterPlatformParams() { getMetaLibInitializer(); }

// modified copies created, so created has to be declared first in the class.
ComponentMasterMetadata::ComponentMasterMetadata() : created(MasterMetadata::currentUtcTimestamp()), modified(created) {}

std::uint32_t ComponentMasterMetadata::setUmid(const std::uint8_t* bytes, std::size_t length) {
    // Refused before umid is touched. Shorter input is padded with zeros, and a null pointer
    // clears the whole field and still returns 0.
    if (length > 32) return 0x88000019;
    std::memset(umid, 0, sizeof umid);
    if (bytes && length > 0) std::memcpy(umid, bytes, length);
    return 0;
}

void ComponentMasterMetadata::setAudioFormat(std::int32_t bits, const std::uint8_t audioFileUmid[32]) {
    quantizationBits = bits;
    std::memcpy(audioUmid, audioFileUmid, sizeof audioUmid);
}

ComponentDriverException::ComponentDriverException(const std::string& text, std::uint32_t code,
                                                   const wchar_t* function, std::int32_t line,
                                                   std::int32_t repairStatus)
    : std::domain_error(withCode(text, code)), m_repairStatus(repairStatus), m_code(code), m_function(function),
      m_line(line) {}

}  // namespace NorlWriter
