#pragma once
// What the component path carries from the parsed header to the stream and metadata writers, and
// the driver's side of the parser.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "writer/metafiles/clip_param.h"
#include "writer/hdrftr/mehf_info.h"
#include "writer/metafiles/rec_master_meta.h"

namespace NorlWriter {

// Same size and field positions as the clip's record.
using _Component_Param = _Clip_Param;

using ComponentDate = MasterMetadata::MXFTimestamp;

// The header/footer engine judges a source against the platform parameters the metadata library
// stores at its start, and makes UMIDs through that library: a component needs it started. Starts
// it once when nothing else did, else only stores missing parameters.
void ensureWriterPlatformParams();

struct ComponentMasterMetadata {
    ComponentMasterMetadata();

    std::uint8_t umid[32] = {};
    std::int64_t duration = 0;
    std::int32_t fps = 0;  // 1 50i .. 8 24p, 0 undetermined
    std::int32_t channels = 1;
    std::uint8_t entryFlag = 1;
    std::int32_t quantizationBits = 0;
    std::uint8_t audioUmid[32] = {};
    _Component_Param param{};
    // The header/footer work record as the header analysis left it (shared: it is over 1 MiB).
    std::shared_ptr<const _MehfInfo> work;
    std::int64_t dataLength = 0;
    std::uint8_t startTimecode[8] = {};
    ComponentDate created, modified;
    std::uint8_t dropFrame = 0;

    // 0, or 0x88000019 for more than 32 bytes.
    std::uint32_t setUmid(const std::uint8_t* bytes, std::size_t length);
    void setAudioFormat(std::int32_t bits, const std::uint8_t audioFileUmid[32]);
};

struct ComponentWriteInfo {
    std::wstring componentId;
    std::int64_t duration = 0;
    std::int64_t bodyLength = 0;
    std::int64_t writtenBodySize = 0;
    std::int64_t fileSize = 0;
    ComponentMasterMetadata meta;
    std::int64_t maxRecordableFrames = 0;
};

// A failure of one step: its text and code (0 when every step succeeded).
struct ComponentStepResult {
    std::uint32_t code = 0;
    std::string text;
};

class ComponentDriverException : public std::domain_error {
public:
    ComponentDriverException(const std::string& text, std::uint32_t code, const wchar_t* function,
                             std::int32_t line, std::int32_t repairStatus = 0);
    std::int32_t repairStatus() const { return m_repairStatus; }
    void setRepairStatus(std::int32_t status) { m_repairStatus = status; }
    std::uint32_t code() const { return m_code; }
    const wchar_t* file() const { return L"ComponentDriver.cpp"; }
    const wchar_t* function() const { return m_function; }
    std::int32_t line() const { return m_line; }

private:
    std::int32_t m_repairStatus;
    std::uint32_t m_code;
    const wchar_t* m_function;
    std::int32_t m_line;
};

// The parser's consumer: begin once the body length is known, put the body bytes as they
// arrive, end after the footer. Each throws ComponentDriverException.
class ComponentSink {
public:
    virtual ~ComponentSink() = default;
    virtual void begin(const ComponentMasterMetadata& meta) = 0;
    virtual void put(const std::uint8_t* data, std::uint32_t length) = 0;
    virtual void end() = 0;
};

}  // namespace NorlWriter
