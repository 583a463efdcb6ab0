#pragma once
// File and folder utilities, name checks, UMID copies and small process-wide values shared
// across the writer library.

#include <cstdint>
#include <string>
#include <vector>
#include "truv/uuid.h"

namespace NorlWriter {
class NORLCacheReader;
}

namespace Util {

// Each logs what it does; the thread's last error tells why one failed.
bool createFolder(const std::wstring& path);  // true also when it exists; parents are not made
bool deleteFile(const std::wstring& path);
bool deleteFolder(const std::wstring& path);  // its files, then itself; sub-folders make it fail
bool renameFile(const std::wstring& oldPath, const std::wstring& newPath);
bool fileExists(const std::wstring& path);
// folder + pattern names a search ("*" and "?" wildcards in the last part); "." and ".." are skipped.
bool getFileList(const std::wstring& folder, const std::wstring& pattern, std::vector<std::wstring>& names);
bool getFolderList(const std::wstring& folder, const std::wstring& pattern, std::vector<std::wstring>& names);
// Every entry of the folder, of any kind: files, folders, links, FIFOs.
bool getEntryList(const std::wstring& folder, std::vector<std::wstring>& names);

bool isValidClipId(const std::wstring& name);   // C0001 to C9999
bool hasClipIdForm(const std::wstring& name);   // C and 4 digits, C0000 included
bool isValidContentName(const std::wstring& name, std::int32_t namingMode);
bool isValidFileNameUtf8(const std::wstring& name, std::size_t byteLimit);

std::wstring toWideString(const std::string& text);

inline constexpr std::size_t kUmidSize = 32;
inline constexpr std::size_t kUmidTailOffset = 10;
inline constexpr std::size_t kUmidTailSize = 22;
void copyUmid(std::uint8_t* dst, const std::uint8_t* src);
void copyUmidTail(std::uint8_t* dst, const std::uint8_t* src);
void extractUmidTail(std::uint8_t* dst, const std::uint8_t* umid);
const std::uint8_t* umidTailOf(const std::uint8_t* umid);
bool umidTailEquals(const std::uint8_t* tail, const std::uint8_t* umid);

struct RecordingTimestamp {
    std::uint16_t year;
    std::uint8_t month, day, hour, minute, second, zero;
};
static_assert(sizeof(RecordingTimestamp) == 8, "recording timestamp is 8 bytes");
RecordingTimestamp getRecordingTimestamp();
void resetRecordingTimestamp();

NorlWriter::NORLCacheReader* getCacheReader();
void setCacheReader(NorlWriter::NORLCacheReader* reader);

// "a.b.c.d" of the annulus I/O library's file version; empty when it cannot be read.
std::string getAnnulusFileIOVersion();

util::uuid takeErrorPoint();
bool hasErrorPoint();
void recordErrorPoint(const util::uuid& id);

}  // namespace Util

namespace NorlWriterLastError {

// One value per thread; the first non-zero error stays until cleared.
class NorlLastErrorManager {
public:
    NorlLastErrorManager& operator=(const NorlLastErrorManager&) { return *this; }
    static void set(std::uint32_t code);
    static void set();  // the thread's current system error
    static std::uint32_t get();
    static void clear();
};

}  // namespace NorlWriterLastError
