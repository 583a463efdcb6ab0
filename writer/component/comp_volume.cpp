/*
 * Answers the component driver's questions about a disc volume from its medium, its index and the
 * recordable-frame table, and runs check and repair on it. DiscComponentVolume keeps nothing but
 * its target and sets up its helpers anew in each call, so no answer is carried over here from one
 * call to the next. readIndexFacts() parses the index into plain lists, which FactIds then offers
 * to the repair. An index that cannot be read comes back as an empty optional, which keeps it
 * distinct from one that lists nothing.
 */
#include "writer/component/comp_volume.h"

#include <cstring>
#include <memory>

#include "writer/base/NorlLogger.h"
#include "writer/volume/contents_objects.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/metalib/meta_nrt.h"
#include "writer/metalib/meta_records.h"
#include "writer/metafiles/rec_master_meta.h"
#include "writer/volume/calc_recordable_frame.h"
#include "writer/disc/mixed_check.h"
#include "writer/volume/vol_repair.h"
#include "writer/disc/volume_common.h"
#include "writer/disc/zyma_ctrl_volume.h"
#include "platform/win32/wide_format.h"

namespace NorlWriter {

namespace {

// Either kind of slash counts as present. An empty path stays empty, so it does not turn into the
// root folder.
std::wstring withSlash(std::wstring path) {
    if (!path.empty() && path.back() != L'/' && path.back() != L'\\') path += L'/';
    return path;
}

class FactIds : public IndexIdSource {
public:
    explicit FactIds(std::optional<IndexFacts> facts) : m_facts(std::move(facts)) {}
    bool clipIds(std::vector<std::wstring>& ids) const override { return give(&IndexFacts::clipIds, ids); }
    bool componentIds(std::vector<std::wstring>& ids) const override { return give(&IndexFacts::componentIds, ids); }
    bool editlistIds(std::vector<std::wstring>& ids) const override { return give(&IndexFacts::editlistIds, ids); }

private:
    // The member pointer picks the list. Without facts it returns false and leaves ids untouched;
    // an index with an empty list returns true and empties ids.
    bool give(std::vector<std::wstring> IndexFacts::*list, std::vector<std::wstring>& ids) const {
        if (!m_facts) return false;
        ids = (*m_facts).*list;
        return true;
    }
    std::optional<IndexFacts> m_facts;
};

}  // namespace

std::wstring ComponentTarget::qarinPath() const { return withSlash(root) + L"QARIN/"; }
std::wstring ComponentTarget::basePath() const { return qarinPath() + L"CMPTR/"; }

std::optional<IndexFacts> readIndexFacts(const std::wstring& qarinPath) {
    const auto files = NorlWriter::makeVolumeFiles(AnnulusFileIO::nativePath(withSlash(qarinPath)));
    const auto file = NorlWriter::IndexFile::readIndexFile(*files, L"\\");
    if (!file) return std::nullopt;
    // Built with the explicit size, so the buffer needs no terminating zero.
    const std::string text(reinterpret_cast<const char*>(file->getBuffer()), file->getSize());
    ensureWriterPlatformParams();
    MetaParserHandle* handle = metaCreateParserHandle();
    if (!handle) return std::nullopt;
    IdxIndex* index = nullptr;
    MetaIndexErrorInfo info{};
    const std::int32_t rc =
        ParseIndex(text.data(), static_cast<std::int32_t>(text.size()), &index, handle, &info, file->clipLimit());
    // Stays empty unless the parse succeeded and gave an index, so callers never get half-read
    // lists.
    std::optional<IndexFacts> facts;
    if (rc == META_OK && index) {
        facts.emplace();
        const auto tail = [&](const std::uint8_t* umid) {
            std::array<std::uint8_t, 22> t{};
            // Copies the first 22 bytes found at the pointer, so an entry's umid must hold at
            // least that many.
            std::memcpy(t.data(), umid, t.size());
            facts->umidTails.push_back(t);
        };
        // An entry without info still adds its UMID but no rate or id. The lists can therefore
        // differ in length, and one position does not mean the same entry in all of them.
        for (const IdxClip* c = index->clips; c; c = c->next) {
            tail(c->umid);
            if (c->info) {
                facts->clipFps.push_back(MasterMetadata::fromMehfFps(static_cast<std::int32_t>(c->info->fps)));
                // Padded to four digits: number 7 becomes C0007, while 12345 keeps all its digits.
                facts->clipIds.push_back(win32::formatWide(L"C%04u", c->info->number));
            }
        }
        for (const IdxComponent* c = index->components; c; c = c->next) {
            tail(c->umid);
            if (c->info) {
                facts->componentFps.push_back(MasterMetadata::fromMehfFps(static_cast<std::int32_t>(c->info->fps)));
                facts->componentIds.push_back(win32::formatWide(L"P%04u", c->info->number));
            }
        }
        for (const IdxEditlist* e = index->editlists; e; e = e->next) {
            tail(e->umid);
            facts->editlistIds.push_back(win32::formatWide(L"E%04d", e->editlistId));
        }
    }
    // Runs after a failed parse too, in case an index was handed out before the error.
    if (index) idxFreeIndex(index);
    metaDestroyParserHandle(handle);
    return facts;
}

// A medium that cannot be determined counts as not write-once.
bool DiscComponentVolume::isWriteOnce() { return ZymaCtrlVolume::isRMedia(m_target.root).value_or(false); }

std::optional<bool> DiscComponentVolume::formatCheck(std::int32_t fps, bool mixed) {
    const std::pair<bool, bool> r = ComponentTableInfo(m_target.qarinPath()).formatCheck(fps, mixed);
    // The first value tells whether the check could be made, the second is its answer; a failed
    // check must not pass for a refusal.
    if (!r.first) return std::nullopt;
    return r.second;
}

std::optional<std::wstring> DiscComponentVolume::lastClipId() {
    return ClipTableInfo(m_target.qarinPath()).getLastClipId();
}

bool DiscComponentVolume::isUmidUsed(const std::uint8_t umid[32]) {
    return IndexAliasCache(m_target.qarinPath()).isUmidUsed(umid, std::wstring());
}

std::optional<std::pair<std::int64_t, std::int64_t>> DiscComponentVolume::maxRecordableFrames(std::int32_t fps) {
    return CalcRecordableFrame::getMaxRecordableFrame(m_target.qarinPath(), fps);
}

std::int32_t DiscComponentVolume::checkAndRepair() {
    // Declared before the checker, which holds its address, so it is destroyed after it.
    FactIds ids(readIndexFacts(m_target.qarinPath()));
    VolumeChecker checker(m_target.root, &ids);
    ZymaCtrlVolume volume(m_target.root);
    return static_cast<std::int32_t>(checker.checkAndRepairAll(volume));
}

}  // namespace NorlWriter
