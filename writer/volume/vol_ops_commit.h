#pragma once
// Commits of the texts the exported XML writers hand over on Close (checked against INDEX.XML
// first), the disc metadata version update, the volume label and the flush of a write-once
// volume's non-real-time files.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/discfs/control_codes.h"
#include "writer/metafiles/mf_umid_builder.h"
#include "writer/volume/vol_ops_docs.h"

class VolumeManagerImpl;

namespace VolumeOps {

inline constexpr std::uint32_t kErrSharedPrivilege = 0x87000003;
inline constexpr std::uint32_t kErrOpenVolumeFlush = 0x87000026;
inline constexpr std::uint32_t kErrMountInfo = 0x87000029;
inline constexpr std::uint32_t kErrFlushState = 0x8700002A;

// What an exported writer was opened for: the clip or edit list id (empty for the volume's own
// documents); for an edit list or user metadata also whether it is new, and its alias.
struct WriterContent {
    WriterContent(std::wstring id = std::wstring(), int write = 3, int naming = 1, std::wstring alias = std::wstring())
        : targetId(std::move(id)), writeMode(write), namingMode(naming), aliasName(std::move(alias)) {}
    std::wstring targetId;
    int writeMode;  // 0: a new edit list or new user metadata
    int namingMode;
    std::wstring aliasName;
};

inline constexpr std::uint32_t kErrEdlTooLong = 0x88000007;
inline constexpr std::uint32_t kErrUmidUsed = 0x8800000F;
inline constexpr std::uint32_t kErrNoFrameRate = 0x88000016;

// The UMID mode of an edit list: 1 takes a fresh UMID, 2 keeps its own.
enum EditlistUmidMode : int { kFreshEditlistUmid = 1, kOwnEditlistUmid = 2 };

// 0 nothing to do, 1 unify, 2 a volume the flush cannot handle.
int judgeFlushTarget(const discfs::ZYMA_MOUNT_INFORMATION& info);

class VolumeCommitOps {
public:
    explicit VolumeCommitOps(VolumeManagerImpl& owner) : m_owner(owner) {}
    // Fresh edit-list UMIDs from the given generator instead of new random ones.
    VolumeCommitOps(VolumeManagerImpl& owner, NorlWriter::UmidGenerator& generator)
        : m_owner(owner), m_generator(&generator) {}

    std::uint32_t closeAliasFile(const WriterContent& content, const std::string& text);
    std::uint32_t closeClipNRTMetaFile(const WriterContent& content, const std::string& text);
    std::uint32_t closeDiscMetaFile(const WriterContent& content, const std::string& text);
    std::uint32_t closeEdlNRTMetaFile(const WriterContent& content, const std::string& text);
    std::uint32_t closeEditlistFile(const WriterContent& content, const std::string& text, int umidMode);
    // targetName: the clip id, or in naming mode 2 the clip's alias; text: the KLV bytes.
    std::uint32_t closeUserMetaFile(const std::wstring& targetName, const WriterContent& content,
                                    const std::string& text);
    std::uint32_t updateDiscMetaVersion(const WriterContent& content);
    std::uint32_t setVolumeLabel(const std::wstring& label);
    std::uint32_t flushVolumeImpl();
    // Layout paths of the volume's non-real-time files, in the order the flush unifies them.
    std::uint32_t collectNRTFiles(std::vector<std::wstring>& list);

private:
    std::uint32_t rewriteNRTMetaFile(const WriterContent& content, const std::string& text, std::int32_t kind,
                                     std::uint32_t flags);
    std::uint32_t close(const WriterContent& content, const std::string& text, std::int32_t kind,
                        std::uint32_t flags, bool versionUpdate);
    std::uint32_t rewriteEdlFileImpl(const WriterContent& content, const std::string& text, int umidMode);
    std::uint32_t rewriteUserMetaFile(const std::wstring& targetName, const WriterContent& content,
                                      const std::string& text);
    // Whether the privileged mode of the volume is held anywhere in the process as a close's
    // repair starts: the repair then does not enter it again.
    bool privilegeHeld() const;

    VolumeManagerImpl& m_owner;
    NorlWriter::UmidGenerator* m_generator = nullptr;
};

}  // namespace VolumeOps
