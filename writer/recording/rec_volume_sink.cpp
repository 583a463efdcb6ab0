#include "writer/recording/rec_volume_sink.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "writer/base/NorlLogger.h"
#include "writer/disc/rmedia_codes.h"
#include "platform/discfs/control_codes.h"
#include "platform/discfs/discfs.h"
#include "writer/metafiles/mf_safe_replace.h"
#include "writer/metafiles/mf_volume_files.h"
#include "writer/metafiles/pict_manager.h"
#include "writer/recording/rec_engine_output.h"
#include "writer/disc/volume_common.h"
#include "writer/volume/contents_objects.h"
#include "writer/volume/zyma_file.h"

namespace NorlWriter {

namespace {

#define SINK_LOG(level, fn, ...) NorlLogger::logWrite(1, level, false, L"VolumeSink", fn, __LINE__, __VA_ARGS__)

constexpr std::uint64_t kBlock = 2048;
// What each file's footer may take behind the last annulus: room an annulus must leave.
constexpr std::int64_t kFooterBlocks = 64;

std::uint64_t blocksOf(std::uint64_t bytes) { return (bytes + kBlock - 1) / kBlock; }

// Whether the volume holds the area free now; asked with the volume held.
bool stillFree(const std::string& root, const AnnulusFileIO::FreeBlockArea& at) {
    discfs::State state;
    if (discfs::readState(root, state) != 0) return false;
    const std::uint64_t end = std::uint64_t{at.m_startBlock} + at.m_numBlocks;
    return std::any_of(state.freeRuns.begin(), state.freeRuns.end(), [&](const discfs::Area& r) {
        return r.zone == at.m_zoneId && r.start <= at.m_startBlock && end <= std::uint64_t{r.start} + r.count;
    });
}

// A new clip continues after the clip the volume's index lists last; empty without one.
std::string lastClipName(const std::string& root) {
    const std::wstring wide = AnnulusFileIO::widePath(root);
    discfs::VolumeHold hold(AnnulusFileIO::volumeRootFor(root));
    ClipTableInfo table(OClip::qarinPathOf(wide));
    const Index::IndexData* index = table.cache().getIndex();
    if (!index || index->clipTable.clips.empty()) return {};
    const Index::Clip& last = index->clipTable.clips.back();
    std::size_t n = 0;
    while (n < std::size(last.clipId) && last.clipId[n]) ++n;
    return AnnulusFileIO::nativePath(std::wstring(last.clipId, n));
}

}  // namespace

// One file of the clip: the header area first, the body behind it, the footer last.
struct VolumeSink::File {
    std::string native;
    AnnulusFileIO::ZYMAFile disc{0};
    std::uint64_t bodyStart = 0;
    std::uint64_t bodyEnd = 0;
    // Body bytes the file keeps after a cut for size; the footer follows them.
    std::uint64_t limit = UINT64_MAX;
    std::uint64_t footerSize = 0;
    std::uint64_t length = 0;     // bytes of the file on the volume
    std::uint64_t allocated = 0;  // its blocks
    // Where the file stood before the annulus being placed, to take that annulus back.
    std::int32_t markedAnnulus = -1;
    std::uint64_t markedBodyEnd = 0;
    std::uint64_t markedLength = 0;
    bool bodySeen = false;

    std::uint64_t keptBodyEnd() const { return bodyStart + std::min(bodyEnd - bodyStart, limit); }
};

std::unique_ptr<VolumeSink> VolumeSink::open(const std::string& root, const std::wstring& clipId, bool tesk,
                                             std::uint32_t& code) {
    constexpr std::uint32_t kSpaceUnreadable = 0x81000006;
    auto volume = std::make_shared<AnnulusFileIO::ZYMAVolume>();
    if (!volume->openVolume(root.c_str())) {
        code = kSpaceUnreadable;
        return nullptr;
    }
    AnnulusFileIO::AnnulusParam param;
    AnnulusFileIO::USBManager::getDefaultParam(param, AnnulusFileIO::kWriteClip, 0, tesk);
    auto space = std::static_pointer_cast<AnnulusFileIO::USBManagerRE>(
        AnnulusFileIO::USBManager::create(volume, AnnulusFileIO::kWriteClip));
    const std::string folder = root + "\\QARIN\\CLPR\\", last = lastClipName(root);
    code = space->initialize(param, folder, last);
    // A last clip whose video file cannot be read (a listed clip without essence) places nothing:
    // the search starts at the volume's start.
    if (code != 0 && code != kSpaceUnreadable && !last.empty()) code = space->initialize(param, folder, "");
    if (code != 0) return nullptr;
    std::unique_ptr<VolumeSink> sink(new VolumeSink(root, clipId, std::move(space), param.maxAnnulusSize));
    if (!sink->usableArea(sink->annulusNeed())) {
        code = kVolumeNoSpace;
        return nullptr;
    }
    return sink;
}

VolumeSink::VolumeSink(std::string root, std::wstring clipId, std::shared_ptr<AnnulusFileIO::USBManagerRE> space,
                       std::int64_t annulusBlocks)
    : m_root(std::move(root)), m_clipId(std::move(clipId)), m_space(std::move(space)), m_annulusBlocks(annulusBlocks) {}

VolumeSink::~VolumeSink() = default;

// A whole annulus goes into one area, with room left for the footers.
std::int64_t VolumeSink::annulusNeed() const { return m_annulusBlocks + kFooterBlocks * AnnulusFileIO::kAnnulusSlots; }

void VolumeSink::killPoint(const char* step) {
    replaceStep(step, L"\\QARIN\\CLPR\\" + makeWritingName(L"", m_clipId));
}

void VolumeSink::killPointOnce(bool& passed, const char* step) {
    if (passed) return;
    passed = true;
    killPoint(step);
}

// Moves the cursor to the first area from here on that holds the blocks; false, leaving it where
// it is, when none does: the footers still go behind the last annulus.
bool VolumeSink::usableArea(std::int64_t blocks) {
    const std::vector<AnnulusFileIO::BlockInfo> areas = m_space->blockList();
    for (std::size_t i = m_area; i < areas.size(); ++i) {
        if (std::int64_t{areas[i].freeBlocks()} < blocks) continue;
        while (m_area < i && m_space->nextBlock()) ++m_area;
        return !m_space->chkCurrentBlockEmpty(blocks);
    }
    std::uint32_t shortBy = 0;
    m_space->isLeftOfMinimumFreeSpace(static_cast<std::uint32_t>(std::min<std::int64_t>(blocks, UINT32_MAX)), shortBy);
    return false;
}

void VolumeSink::beginAnnulus() {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_annulus;
    m_annulusStarted = false;
    killPoint("writeAnnulus");
    if (m_kept >= 0) return;
    if (!usableArea(annulusNeed())) becomeFull();
}

// The volume takes nothing more of the clip's body: the annulus being placed is taken back and
// every file keeps the body it has.
void VolumeSink::becomeFull() {
    bool tookBack = false;
    for (auto& f : m_files) {
        if (!f) continue;
        if (f->markedAnnulus == m_annulus) {
            f->bodyEnd = f->markedBodyEnd;
            if (f->length > f->markedLength) {
                if (!f->disc.seek(f->markedLength) || !f->disc.setEndOfFile()) fail(AnnulusFileIO::kRMediaWriteFailed);
                f->length = f->markedLength;
                f->allocated = blocksOf(f->length);
                tookBack = true;
            }
        }
        f->limit = std::min(f->limit, f->bodySeen ? f->bodyEnd - f->bodyStart : 0);
    }
    // The blocks taken back are free again; the footers may need them.
    if (tookBack && m_space->reReadUSB() == 0) m_area = 0;
    m_kept = std::max(m_annulus, 0);
    SINK_LOG(NorlLogger::LOG_INFO, L"VolumeSink::becomeFull", L"Disc full: the clip keeps %d annuli", m_kept);
    PictureManager::instance().notifySizeLimit();
}

VolumeSink::File* VolumeSink::file(std::int32_t slot) {
    if (slot < 0 || slot >= AnnulusFileIO::kAnnulusSlots) return nullptr;
    auto& f = m_files[static_cast<std::size_t>(slot)];
    if (f) return f.get();
    const std::wstring name = clipFileName(slot);
    if (name.empty()) return nullptr;
    const std::wstring folder = L"\\QARIN\\CLPR\\" + makeWritingName(L"", m_clipId);
    const std::string path = resolveLayoutPath(m_root, folder + L"\\" + m_clipId + name);
    if (path.empty()) {
        fail(AnnulusFileIO::kRMediaOpenFailed);
        return nullptr;
    }
    const std::string parent = std::filesystem::path(path).parent_path().string();
    std::error_code ec;
    if (!std::filesystem::exists(parent, ec)) {
        if (discfs::makeFolders(std::filesystem::path(parent).parent_path().string()) != 0 ||
            discfs::makeFolder(parent) != 0) {
            fail(AnnulusFileIO::kRMediaOpenFailed);
            return nullptr;
        }
    }
    auto made = std::make_unique<File>();
    made->native = path;
    if (!made->disc.createFile(AnnulusFileIO::widePath(path))) {
        fail(AnnulusFileIO::kRMediaOpenFailed);
        return nullptr;
    }
    f = std::move(made);
    return f.get();
}

// Gives the file the blocks it needs to reach length, from the current area on.
bool VolumeSink::allocate(File& f, std::uint64_t length) {
    std::uint64_t need = blocksOf(length) > f.allocated ? blocksOf(length) - f.allocated : 0;
    if (need == 0) return true;
    // Another clip of the volume, in this process or another, may have taken blocks since the
    // free list was read: the blocks are checked and booked in one hold of the volume.
    const std::string root = AnnulusFileIO::volumeRootFor(m_root);
    discfs::VolumeHold hold(root);
    int rereads = 0;
    while (need > 0) {
        AnnulusFileIO::FreeBlockArea at;
        const std::uint32_t free = m_space->takeBlocks(0, at) ? m_space->getCurrentFreeBlocks() : 0;
        if (free == 0) {
            if (!m_space->nextBlock()) return false;
            ++m_area;
            continue;
        }
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(need, free));
        if (!m_space->takeBlocks(n, at)) {
            fail(AnnulusFileIO::kRMediaWriteFailed);
            return false;
        }
        if (!stillFree(root, at)) {
            // The list is read again; a second miss means the volume's books are not what the
            // list says, and the clip fails rather than write over another file's blocks.
            if (++rereads > 2 || m_space->reReadUSB() != 0) {
                fail(AnnulusFileIO::kRMediaWriteFailed);
                return false;
            }
            m_area = 0;
            continue;
        }
        if (!f.disc.addFileAllocation(discfs::allocationStart(at.m_zoneId, at.m_startBlock), at.m_numBlocks)) {
            fail(AnnulusFileIO::kRMediaWriteFailed);
            return false;
        }
        f.allocated += n;
        need -= n;
    }
    return true;
}

// False when the volume has no room for the bytes; a write error marks the clip failed.
bool VolumeSink::place(File& f, std::uint64_t offset, const std::uint8_t* bytes, std::uint64_t size) {
    if (m_failure) return true;
    const std::uint64_t end = offset + size;
    if (!allocate(f, end)) return m_failure != 0;
    std::uint64_t written = size;
    if (!f.disc.seek(offset) || !f.disc.writeFile(bytes, written, false)) fail(AnnulusFileIO::kRMediaWriteFailed);
    f.length = std::max(f.length, end);
    return true;
}

void VolumeSink::header(std::int32_t slot, const std::uint8_t* bytes, std::uint64_t size) {
    std::lock_guard<std::mutex> lock(m_lock);
    File* f = file(slot);
    if (!f || !bytes) return;
    killPointOnce(m_headersStarted, "writeHeaders");
    if (!f->bodySeen) f->bodyStart = f->bodyEnd = size;
    if (!place(*f, 0, bytes, size)) fail(kVolumeNoSpace);
}

void VolumeSink::body(std::int32_t slot, const std::uint8_t* bytes, std::uint64_t size, std::uint64_t headerSize) {
    std::lock_guard<std::mutex> lock(m_lock);
    File* f = file(slot);
    if (!f || !bytes) return;
    if (!f->bodySeen) {
        f->bodySeen = true;
        if (f->bodyEnd == 0) f->bodyStart = f->bodyEnd = headerSize;
    }
    if (f->markedAnnulus != m_annulus) {
        f->markedAnnulus = m_annulus;
        f->markedBodyEnd = f->bodyEnd;
        f->markedLength = f->length;
    }
    const std::uint64_t at = f->bodyEnd - f->bodyStart;
    if (at < f->limit && !place(*f, f->bodyEnd, bytes, std::min(size, f->limit - at))) becomeFull();
    f->bodyEnd += size;
    killPointOnce(m_annulusStarted, "writeAnnulusPart");
}

void VolumeSink::footer(std::int32_t slot, const std::uint8_t* bytes, std::uint64_t size) {
    std::lock_guard<std::mutex> lock(m_lock);
    File* f = file(slot);
    if (!f || !bytes) return;
    killPointOnce(m_footersStarted, "writeFooters");
    if (!place(*f, f->keptBodyEnd(), bytes, size)) fail(kVolumeNoSpace);
    f->footerSize = size;
}

void VolumeSink::cut(std::int32_t slot, std::uint64_t bodyBytes) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (slot < 0 || slot >= AnnulusFileIO::kAnnulusSlots) return;
    if (auto& f = m_files[static_cast<std::size_t>(slot)]) f->limit = std::min(f->limit, bodyBytes);
}

void VolumeSink::overwriteBody(std::int32_t slot, std::uint64_t offset, const std::uint8_t* bytes, std::uint64_t size) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (slot < 0 || slot >= AnnulusFileIO::kAnnulusSlots) return;
    File* f = m_files[static_cast<std::size_t>(slot)].get();
    if (!f || !bytes || offset > f->bodyEnd - f->bodyStart || size > f->bodyEnd - f->bodyStart - offset) return;
    if (!place(*f, f->bodyStart + offset, bytes, size)) fail(kVolumeNoSpace);
}

std::int32_t VolumeSink::annuliKept() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_kept;
}

std::uint32_t VolumeSink::failure() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_failure;
}

void VolumeSink::fail(std::uint32_t code) {
    if (m_failure) return;
    m_failure = code;
    SINK_LOG(NorlLogger::LOG_ERROR, L"VolumeSink::fail", L"the clip's files could not be written: 0x%08X", code);
}

std::uint32_t VolumeSink::close() {
    std::lock_guard<std::mutex> lock(m_lock);
    static const std::uint8_t kNothing = 0;
    for (auto& f : m_files) {
        if (!f) continue;
        if (!m_failure && f->limit != UINT64_MAX) {
            // Ends the file behind its footer; the blocks behind that go back to the volume.
            const std::uint64_t end = f->keptBodyEnd() + f->footerSize;
            if (!f->disc.seek(end) || !f->disc.setEndOfFile()) fail(AnnulusFileIO::kRMediaWriteFailed);
        }
        // The essence is on the medium before the clip's documents name it.
        std::uint64_t none = 0;
        if (!m_failure && !f->disc.writeFile(&kNothing, none, true)) fail(AnnulusFileIO::kRMediaWriteFailed);
        f->disc.doCloseFile();
    }
    return m_failure;
}

}  // namespace NorlWriter
