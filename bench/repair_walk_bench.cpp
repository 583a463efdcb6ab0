// The repair walk over a volume of 1 200 clip folders with a pending top-level file, so every
// clip folder is listed and scanned: wall time of one repair and of one check. Then one clip's
// committed delete among them, which the repair settles by asking the index. Then 1 000 writing
// folders that writers killed together leave among them, which one repair of the volume mends in
// one pass: its time beside one check's.

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include "platform/discfs/discfs.h"
#include "writer/volume/vol_repair.h"
#include "writer/disc/zyma_ctrl_volume.h"

namespace {

constexpr int kClips = 1200;

struct Ids : IndexIdSource {
    std::vector<std::wstring> clips;
    bool clipIds(std::vector<std::wstring>& ids) const override { return ids = clips, true; }
    bool componentIds(std::vector<std::wstring>& ids) const override { return ids.clear(), true; }
    bool editlistIds(std::vector<std::wstring>& ids) const override { return ids.clear(), true; }
};

void touch(const std::filesystem::path& p) { std::ofstream(p) << "x"; }

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
    const auto root = std::filesystem::temp_directory_path() / ("repair-walk-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    if (discfs::format(root.string(), discfs::makeState(1024, 400000)) != 0) return 1;
    const auto qarin = root / "QARIN";
    std::filesystem::create_directories(qarin / "EDTR");
    Ids ids;
    for (int n = 1; n <= kClips; ++n) {
        char id[8];
        std::snprintf(id, sizeof id, "C%04d", n);
        const auto dir = qarin / "CLPR" / id;
        std::filesystem::create_directories(dir);
        for (const char* suffix : {"C01.SMI", "M01.XML", "I01.PPN", "V01.MXF", "A01.MXF", "A02.MXF"})
            touch(dir / (std::string(id) + suffix));
        ids.clips.push_back(std::wstring(id, id + 5));
    }
    touch(qarin / "INDEX.XML");
    touch(qarin / "~INDEX.XML");  // beside the live index: the walk rolls back and scans every folder

    std::uint32_t status = 0;
    const auto t0 = std::chrono::steady_clock::now();
    {
        ZymaCtrlVolume volume(root.wstring());
        if (!volume.openVolumeHandle()) return 1;
        status = VolumeChecker(root.wstring(), &ids).checkAndRepair(volume);
    }
    const double repair = seconds(t0);
    const auto t1 = std::chrono::steady_clock::now();
    const std::uint32_t check = VolumeChecker(root.wstring(), &ids).checkVolume();
    const double checkTime = seconds(t1);
    std::printf("repair of %d clip folders: status %u, %.3f s\ncheck: status %u, %.3f s\n", kClips, status, repair,
                check, checkTime);

    std::filesystem::rename(qarin / "CLPR" / "C0600", qarin / "CLPR" / "$C0600");
    ids.clips.erase(ids.clips.begin() + 599);
    const auto t2 = std::chrono::steady_clock::now();
    std::uint32_t deleted = 0;
    {
        ZymaCtrlVolume volume(root.wstring());
        if (!volume.openVolumeHandle()) return 1;
        deleted = VolumeChecker(root.wstring(), &ids).checkAndRepair(volume);
    }
    const double deleteTime = seconds(t2);
    std::printf("committed delete among them: status %u, %.3f s\n", deleted, deleteTime);
    const bool gone = !std::filesystem::exists(qarin / "CLPR" / "$C0600");

    constexpr int kMarks = 1000;
    for (int n = 1; n <= kMarks; ++n) {
        char id[8];
        std::snprintf(id, sizeof id, "C%04d", 5000 + n);
        const auto dir = qarin / "CLPR" / (std::string("~") + id);
        std::filesystem::create_directories(dir);
        touch(dir / (std::string(id) + "V01.MXF"));
    }
    const auto t3 = std::chrono::steady_clock::now();
    std::uint32_t marks = 0;
    {
        ZymaCtrlVolume volume(root.wstring());
        if (!volume.openVolumeHandle()) return 1;
        marks = VolumeChecker(root.wstring(), &ids).checkAndRepairAll(volume);
    }
    const double marksTime = seconds(t3);
    const std::uint32_t after = VolumeChecker(root.wstring(), &ids).checkVolume();
    std::printf("%d writing folders, one repair of the volume: status %u, %.3f s; check after: status %u\n", kMarks,
                marks, marksTime, after);
    std::filesystem::remove_all(root);
    return status == 2 && check == 0 && deleted == 1 && gone && marks == 2 && after == 0 ? 0 : 1;
}
