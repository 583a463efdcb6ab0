#include "writer/recording/rec_clip_repair.h"

#include <memory>

#include "writer/base/NorlLogger.h"
#include "writer/disc/zyma_ctrl_volume.h"
#include "writer/disc/volume_common.h"
#include "writer/volume/vol_manager.h"
#include "writer/volume/vol_ops_commit.h"
#include "writer/volume/vol_repair.h"

namespace NorlWriter {

std::int32_t repairAfterFailedClip(const std::wstring& root, ZymaCtrlVolume* volume, const std::wstring& clipId) {
    if (root.empty()) return 0;
    // The repair reads and changes the volume's documents: other writers wait for it.
    VolumeManagerImpl owner(root);
    std::unique_ptr<ZymaCtrlVolume> own;
    if (!volume) {
        own = std::make_unique<ZymaCtrlVolume>(root);
        volume = own.get();
    }
    if (!volume->getVolumeHandle()) volume->openVolumeHandle();
    // The failed clip's own writing folder is rolled back with whatever earlier writers left.
    QarinVolumeDocuments ids(owner.qarinPath());
    const std::uint32_t status = VolumeChecker(root, &ids).checkAndRepairAll(*volume);
    NorlLogger::logWrite(1, NorlLogger::LOG_INFO, false, L"TRUVDriver2Impl", L"TRUVDriver2Impl::repair", __LINE__,
                         L"VolumeChecker::checkAndRepair status=%u", status);
    if (status == VolumeChecker::kForward)
        VolumeOps::VolumeCommitOps(owner).updateDiscMetaVersion(VolumeOps::WriterContent(clipId));
    return static_cast<std::int32_t>(status);
}

}  // namespace NorlWriter
