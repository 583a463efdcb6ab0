#pragma once
// Commits of the texts the exported XML writers hand over on Close (checked against INDEX.XML
// first), the disc metadata version update, the volume label and the flush of a write-once
// volume's non-real-time files.

#include <cstdint>
#include <string>
#include <vector>

#include "control_codes.h"
#include "volume/vol_ops_docs.h"

class VolumeManagerImpl;

namespace VolumeOps {

inline constexpr std::uint32_t kErrSharedPrivilege = 0x87000003;
inline constexpr std::uint32_t kErrOpenVolumeFlush = 0x87000026;
inline constexpr std::uint32_t kErrMountInfo = 0x87000029;
inline constexpr std::uint32_t kErrFlushState = 0x8700002A;

// What an exported writer was opened for: the clip or edit list id (empty for the volume's own
// documents).
struct WriterContent {
    std::wstring targetId;
};

// 0 nothing to do, 1 unify, 2 a volume the flush cannot handle.
int judgeFlushTarget(const discfs::ZYMA_MOUNT_INFORMATION& info);

class VolumeCommitOps {
public:
    explicit VolumeCommitOps(VolumeManagerImpl& owner) : m_owner(owner) {}

    std::uint32_t closeAliasFile(const WriterContent& content, const std::string& text);
    std::uint32_t closeClipNRTMetaFile(const WriterContent& content, const std::string& text);
    std::uint32_t closeDiscMetaFile(const WriterContent& content, const std::string& text);
    std::uint32_t closeEdlNRTMetaFile(const WriterContent& content, const std::string& text);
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

    VolumeManagerImpl& m_owner;
};

}  // namespace VolumeOps
