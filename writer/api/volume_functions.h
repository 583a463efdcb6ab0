#pragma once
// The exported functions that manage a disc volume as a whole and the files of its two user
// areas, and the per-call volume manager that they and the XML writers' Close go through.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "writer/volume/NORLCacheReader.h"
#include "writer/metafiles/clip_param.h"
#include "writer/volume/volume_param.h"

class OBase;

// The media record of the volume creation; only the fields read here are named.
struct Media_Param_ {
    std::uint32_t reserved0;
    std::int32_t DriveType;
    std::uint32_t FwVersion;
    char MediaCharacter;
    std::uint8_t reserved1[3];
};
static_assert(offsetof(Media_Param_, DriveType) == 4);
static_assert(offsetof(Media_Param_, FwVersion) == 8);
static_assert(offsetof(Media_Param_, MediaCharacter) == 12);

namespace TRUVKOB {

// A view of a writer's bytes handed to the volume manager; it neither owns nor copies them.
class DataBuffer {
public:
    DataBuffer(const void* data, std::int64_t size) : m_data(static_cast<const std::uint8_t*>(data)), m_size(size) {}
    const std::uint8_t* get() const { return m_data; }
    std::int64_t size() const { return m_size; }

private:
    const std::uint8_t* m_data;
    std::int64_t m_size;
};

}  // namespace TRUVKOB

namespace VolumeManagerWrapper {

// A volume manager's answer: its result code and the repair status it holds afterwards.
struct KobResult {
    std::uint32_t result = 0;
    std::int32_t repairStatus = 0;
};

// Texts handed over larger than this are refused before they are copied.
inline constexpr std::int64_t kMaxDocumentBytes = 256ll << 20;
inline constexpr std::uint32_t kErrDocumentTooLarge = 0x92000006;

// One manager per call, each returning {result, repair status}.
KobResult closeAliasFile(const std::wstring& root, const OBase& target, const std::shared_ptr<TRUVKOB::DataBuffer>& buffer);
KobResult closeClipNRTMetaFile(const std::wstring& root, const std::wstring& name, const OBase& target,
                               const std::shared_ptr<TRUVKOB::DataBuffer>& buffer, _NORL_NAMING_MODE namingMode);
KobResult closeDiscMetaFile(const std::wstring& root, const OBase& target,
                            const std::shared_ptr<TRUVKOB::DataBuffer>& buffer);
KobResult closeEditlistFile(const std::wstring& root, const std::wstring& name, const OBase& target,
                            const std::shared_ptr<TRUVKOB::DataBuffer>& buffer, _NORL_NAMING_MODE namingMode,
                            std::int32_t umidMode);
KobResult closeEdlNRTMetaFile(const std::wstring& root, const std::wstring& name, const OBase& target,
                              const std::shared_ptr<TRUVKOB::DataBuffer>& buffer, _NORL_NAMING_MODE namingMode);
KobResult closeUserMetaFile(const std::wstring& root, const std::wstring& name, const OBase& target,
                            const std::shared_ptr<TRUVKOB::DataBuffer>& buffer, _NORL_NAMING_MODE namingMode);

// "kobresult=0x%08X repairStatus=%d", the text of the status log line.
std::wstring statusText(const KobResult& r);
// text + " : KOB_RESULT=0x" + result, and with " KOBREPAIR_STATUS=0x" + status for the status form.
std::string resultMessage(const std::string& text, std::uint32_t result);
std::string statusMessage(const std::string& text, const KobResult& r);

}  // namespace VolumeManagerWrapper

namespace NorlWriter {

// Volume functions; each raises NorlWriterException on a non-zero result.
void CheckQarinFile(const std::wstring& root, const _Volume_Param& param, std::string& text);
void CheckVolume(const std::wstring& root, bool repair, std::uint32_t* result);
void CreateVolume(const std::wstring& root, const _Volume_Param& volumeParam, const Media_Param_& mediaParam,
                  NORLCacheReader* reader);
void CreateVolumeEnd();
void DeleteClipFile(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode);
void DeleteComponentFile(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode);
void DeleteEdlFile(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode);
void DeleteUserMetaFile(const std::wstring& root, const std::wstring& name, _NORL_NAMING_MODE namingMode);
void FlushVolume(const std::wstring& root);
void LockClipFile(const std::wstring& root, const std::wstring& name, bool lock, _NORL_NAMING_MODE namingMode);
void LockComponentFile(const std::wstring& root, const std::wstring& name, bool lock, _NORL_NAMING_MODE namingMode);
void RenameClipFile(const std::wstring& root, const std::wstring& oldName, const std::wstring& newName,
                    _NORL_NAMING_MODE namingMode);
void RenameComponentFile(const std::wstring& root, const std::wstring& oldName, const std::wstring& newName,
                         _NORL_NAMING_MODE namingMode);
void RenameEdlFile(const std::wstring& root, const std::wstring& oldName, const std::wstring& newName,
                   _NORL_NAMING_MODE namingMode);
void SetVolumeLabel(const std::wstring& root, const std::wstring& label);
int getRecordableFrame(const std::wstring& root);
bool parseDiscmeta(const char* text, int size, const std::string& discId, bool& norl23);

// The general area (Dummies) and the user-data area (QARIN\USERDATA).
void CreateGeneralDirectory(const std::wstring& root, const std::wstring& name, const void* security);
void DeleteGeneralFile(const std::wstring& root, const std::wstring& name);
void MoveGeneralFile(const std::wstring& root, const std::wstring& name, const std::wstring& newName);
void MoveGeneralFileEx(const std::wstring& root, const std::wstring& name, const std::wstring& newName,
                       std::uint32_t flags);
void RemoveGeneralDirectory(const std::wstring& root, const std::wstring& name);
void SetGeneralFileAttributes(const std::wstring& root, const std::wstring& name, std::uint32_t attributes);
void CreateUserDataDirectory(const std::wstring& root, const std::wstring& name, const void* security);
void DeleteUserDataFile(const std::wstring& root, const std::wstring& name);
void MoveUserDataFile(const std::wstring& root, const std::wstring& name, const std::wstring& newName);
void MoveUserDataFileEx(const std::wstring& root, const std::wstring& name, const std::wstring& newName,
                        std::uint32_t flags);
void RemoveUserDataDirectory(const std::wstring& root, const std::wstring& name);
void SetUserDataFileAttributes(const std::wstring& root, const std::wstring& name, std::uint32_t attributes);

}  // namespace NorlWriter
