#pragma once
// The one exception that carries a failure out of the writer library.

#include <cstdint>
#include <stdexcept>
#include <string>
#include "truv/uuid.h"
#include "writer/base/refusal_detail.h"

class NorlWriterException : public std::domain_error {
public:
    enum NORLREPAIR_STATUS : std::uint32_t {
        NORL_NOREPAIR = 0,
        NORL_REPAIR_NEW = 1,
        NORL_REPAIR_OLD = 2,
        NORL_REPAIR_FAIL = 3,
    };

    // Takes the error point and the refusal detail recorded since the last exception and empties
    // the store.
    // A repair status outside 0-2 is kept as a failed repair.
    NorlWriterException(const std::string& message, std::uint32_t code, const wchar_t* file = nullptr,
                        const wchar_t* function = nullptr, std::int32_t line = 0, std::int32_t repairStatus = 0);

    std::uint32_t code() const { return m_code; }
    const util::uuid& errorPoint() const { return m_errorPoint; }
    const NorlWriter::RefusalDetail& detail() const { return m_detail; }
    NORLREPAIR_STATUS repairStatus() const { return m_repairStatus; }
    // Null when the exception carries no source position.
    const wchar_t* file() const { return m_file; }
    const wchar_t* function() const { return m_function; }
    std::int32_t line() const { return m_line; }
    // The repair state is learned after the failure; a value outside 0-2 is a failed repair.
    void setRepairStatus(std::int32_t status);

private:
    std::uint32_t m_code;
    util::uuid m_errorPoint;
    NorlWriter::RefusalDetail m_detail;
    NORLREPAIR_STATUS m_repairStatus;
    const wchar_t* m_file;
    const wchar_t* m_function;
    std::int32_t m_line;
};

namespace NorlWriter {
// Result codes of the clip writer.
inline constexpr std::uint32_t kWaitFailed = 0x91000001;
inline constexpr std::uint32_t kIncompleteEditUnit = 0x91000002;
inline constexpr std::uint32_t kHeaderAnalysisFailed = 0x91000005;
inline constexpr std::uint32_t kStandardException = 0x91000006;
inline constexpr std::uint32_t kInvalidFileSize = 0x91000008;
inline constexpr std::uint32_t kUnknownException = 0x91000009;
inline constexpr std::uint32_t kBadLengthForm = 0x9100000A;
inline constexpr std::uint32_t kMissingFooter = 0x9100000B;
inline constexpr std::uint32_t kFooterAnalysisFailed = 0x9100000C;
inline constexpr std::uint32_t kHeaderPackFailed = 0x9100000D;
inline constexpr std::uint32_t kBadKagSize = 0x9100000F;
inline constexpr std::uint32_t kUnknownWrappedKey = 0x91000010;
inline constexpr std::uint32_t kRepeatedPicture = 0x91000011;
inline constexpr std::uint32_t kBadAudioChannel = 0x91000012;
inline constexpr std::uint32_t kBufferTimeout = 0x91000013;
}  // namespace NorlWriter
