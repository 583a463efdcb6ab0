#pragma once
// The disc layout's folders and metadata files, the file object that writes and reads them,
// and the timecode ranges of the clip records.

#include <cstdint>
#include <memory>
#include <string>

#include "writer/metafiles/mf_volume_files.h"

namespace NorlWriter {

inline constexpr std::uint32_t kErrWrite = 0x84000015;
inline constexpr std::uint32_t kErrCreate = 0x84000016;
inline constexpr std::uint32_t kErrSize = 0x8400001A;
inline constexpr std::uint32_t kErrRead = 0x8400001B;
inline constexpr std::uint32_t kErrAllocate = 0x8400001C;

std::wstring makeQarinPath(const std::wstring& root);
std::wstring makeClprPath(const std::wstring& root);
std::wstring makeEdtrPath(const std::wstring& root);
std::wstring makeClipFolderPath(const std::wstring& root, const std::wstring& id);
std::wstring makeEditlistFolderPath(const std::wstring& root, const std::wstring& id);
std::wstring makeIndexFilePath(const std::wstring& root);
std::wstring makeAliasFilePath(const std::wstring& root);
std::wstring makeDiscMetaFilePath(const std::wstring& root);
std::wstring makeDiscInfoFilePath(const std::wstring& root);
std::wstring makeEditlistFilePath(const std::wstring& root, const std::wstring& id);
std::wstring makePicturePointerFilePath(const std::wstring& root, const std::wstring& id);
// An id starting with "C" lies in the clip folder, any other (also empty) in the edit-list one.
std::wstring makeNrtMetaFilePath(const std::wstring& root, const std::wstring& id);

// One metadata file on the volume; every failure keeps its code for getLastError.
class NRTMetaFile {
public:
    virtual ~NRTMetaFile() = default;
    virtual bool create(const std::wstring& path) = 0;
    virtual bool open(const std::wstring& path) = 0;
    virtual bool addFileAllocation(std::uint32_t firstBlock, std::uint32_t blockCount) = 0;
    virtual bool getSize(std::uint64_t& size) = 0;
    virtual bool write(const std::uint8_t* bytes, std::uint64_t& count) = 0;
    virtual bool read(std::uint8_t* buffer, std::uint64_t capacity, std::uint64_t& count) = 0;
    // What was written reaches the medium before this answers.
    virtual bool flush() { return true; }
    virtual std::uint32_t getLastError() const = 0;
};

// The form the mounted medium needs: the write-once form on write-once media, otherwise the
// disc file form. volume must outlive the result.
std::shared_ptr<NRTMetaFile> makeNRTMetaFile(MetaVolumeFiles& volume);
std::shared_ptr<NRTMetaFile> makeNRTMetaFile(MetaVolumeFiles& volume, bool writeOnce);

// A SMIL time value: timecode kind and frame.
struct TimecodeValue {
    std::int32_t kind = 0;
    std::int32_t frame = 0;
};

struct ClipTimecodes {
    TimecodeValue videoIn, videoOut, subStreamIn, subStreamOut;
};

std::int32_t videoTimecodeKind(std::int32_t fpsCode, bool dropFrame);
std::int32_t subStreamTimecodeKind(std::int32_t fpsCode, bool dropFrame);
std::int32_t componentTimecodeKind(std::int32_t fpsCode, bool dropFrame);

// Video in/out from the clip begin and duration, sub-stream 0 to duration; halved at 50p and
// 59.94p. Answers whether it halved. Frames that do not fit 32 bits are clamped.
bool clipInfoTimecodes(std::int32_t fpsCode, bool dropFrame, std::int64_t videoClipBegin,
                       std::int64_t duration, ClipTimecodes& out);
// A component's in (0) and out (duration), halved at 50p and 59.94p.
void componentTimecodes(std::int32_t fpsCode, std::int64_t duration, TimecodeValue& in, TimecodeValue& out);

}  // namespace NorlWriter
