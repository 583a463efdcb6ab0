// The end of a clip the picture bookkeeping cut short, and the overrun rule every clip ends with.
// Nothing on this road cuts a clip, so the cuts are made from what the bookkeeping reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "writer/base/error_points.h"
#include "writer/metafiles/pict_manager.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "writer/recording/rec_clip_end.h"
#include "writer/recording/rec_clip_end_test_support.h"
#include "testing/writeraccess/engine_access.h"
#include "writer/recording/rec_engine_output.h"
#include "writer/api/rec_record_support.h"

using namespace NorlWriter;
using clipendvol::Disc;
using clipendvol::fileName;
using rectest::Written;

namespace {

std::vector<std::uint8_t> clip(mxfsynth::PresetId id, std::int64_t frames, bool headerDuration = true) {
    mxfsynth::PresetOptions o;
    o.frames = frames;
    o.systemItem = true;
    o.mpeg2Syntax = true;
    if (!headerDuration) o.editClip = [](mxfsynth::ClipModel& m) { m.duration = 0; };
    const mxfsynth::BuildResult r = mxfsynth::build(mxfsynth::makePreset(id, o));
    return std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end());
}

// The outcome a clip ends with while it lives; what the bookkeeping itself reported is kept.
class ForcedCut {
public:
    explicit ForcedCut(std::function<void(ClipCutOutcome&)> adjust) {
        EngineTestAccess::setClipCutAdjustment([this, adjust](ClipCutOutcome& o) {
            reported = o;
            annuli = PictureManager::instance().annulusPositions();
            if (adjust) adjust(o);
        });
    }
    ~ForcedCut() { EngineTestAccess::setClipCutAdjustment({}); }
    ClipCutOutcome reported;
    std::map<std::int32_t, PictureManager::AnnulusRecord> annuli;
};

// A cut for size at the end of annulus k of the clip (0: the first).
void sizeCutAt(ClipCutOutcome& o, const PictureManager::AnnulusRecord& a, std::int64_t end) {
    o.status = 2;
    o.end = end;
    o.overrun = 0;
    o.lastAnnulus[0] = a.video;
    for (std::size_t ch = 0; ch < PictureManager::kChannels; ++ch) o.lastAnnulus[1 + ch] = a.audio[ch];
    o.lastAnnulus[9] = a.rtMeta;
    o.bodyEnd = a.video;
}

const std::string kFooterKey("\x06\x0E\x2B\x34\x02\x05\x01\x01\x0D\x01\x02\x01\x01\x04", 14);

std::string clipFile(const Disc& disc, const std::string& name) {
    return disc.volume.get("QARIN/CLPR/C0001/C0001" + name);
}

std::string durationOf(const std::string& nrt) {
    const std::size_t at = nrt.find("<Duration value=\"");
    return at == std::string::npos ? "" : nrt.substr(at + 17, nrt.find('"', at + 17) - at - 17);
}

// A D-10 clip of 110 frames (annuli of 50, 50 and 10) ends as the bookkeeping decided: the index, the
// NRT document and Close agree on the new duration; a cut for size ends every file at the last
// annulus with its footer right behind it.
TEST(ClipTruncation, EachOutcomeCutsTheClipAndItsDocumentsAlike) {
    const std::vector<std::uint8_t> bytes = clip(mxfsynth::PresetId::D10_50_625i25, 110);
    const struct {
        const char* name;
        std::int32_t status;
        std::int64_t end, overrun;
        bool sizeCut;  // at the end of the second annulus
        std::uint64_t duration;
        NORL_TRUNCATE_STATUS closed;
    } cases[] = {
        {"complete", 0, 0, 0, false, 110, NORL_TRUNCATE_NONE},
        {"failed: no cut", 1, 100, 0, false, 110, NORL_TRUNCATE_NONE},
        {"cut for duration", 3, 110, 20, false, 90, NORL_TRUNCATE_DURATION},
        {"cut for audio", 4, 100, 0, false, 100, NORL_TRUNCATE_AUDIO},
        {"cut for audio, an end beyond the duration", 4, 130, 0, false, 110, NORL_TRUNCATE_AUDIO},
        {"cut for size", 2, 99, 0, true, 99, NORL_TRUNCATE_ANNULUS},
    };
    std::uint64_t footerSize = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Disc disc;
        ForcedCut forced([&](ClipCutOutcome& o) {
            if (k.status == 0) return;
            o.status = k.status;
            o.end = k.end;
            o.overrun = k.overrun;
            if (k.sizeCut) sizeCutAt(o, PictureManager::instance().annulusPositions().at(1), k.end);
        });
        const Written w = rectest::record(disc.root(), L"C0001", bytes);
        ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
        EXPECT_EQ(w.status, k.closed);
        const std::vector<Index::Clip> clips = disc.clips();
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips[0].dur, k.duration);
        EXPECT_EQ(durationOf(clipFile(disc, "M01.XML")), std::to_string(k.duration));
        disc.expectConsistent({L"C0001"});

        const std::uint64_t header = clips[0].video.header;
        const std::string video = clipFile(disc, "V01.MXF");
        ASSERT_GE(forced.reported.lastAnnulus[0], 0);
        const auto fullBody = static_cast<std::uint64_t>(forced.reported.lastAnnulus[0]);
        if (k.status == 0) footerSize = video.size() - header - fullBody;
        if (!k.sizeCut) {
            EXPECT_EQ(video.size(), header + fullBody + footerSize) << "nothing is cut from the files";
            continue;
        }
        // Every file keeps its body up to the annulus and has its footer right behind it; the
        // real-time metadata file has no footer.
        const PictureManager::AnnulusRecord& cut = forced.annuli.at(1);
        EXPECT_EQ(video.size(), header + static_cast<std::uint64_t>(cut.video) + footerSize);
        EXPECT_EQ(video.substr(header + static_cast<std::uint64_t>(cut.video), 14), kFooterKey);
        for (std::uint32_t ch = 0; ch < clips[0].ch; ++ch) {
            SCOPED_TRACE(ch + 1);
            const std::string audio = clipFile(disc, "A0" + std::to_string(ch + 1) + ".MXF");
            const std::uint64_t at = clips[0].audio[ch].header + static_cast<std::uint64_t>(cut.audio[ch]);
            ASSERT_GT(audio.size(), at);
            EXPECT_EQ(audio.substr(at, 14), kFooterKey);
        }
        EXPECT_EQ(clipFile(disc, "R01.BIM").size(), clips[0].rtmeta.header + static_cast<std::uint64_t>(cut.rtMeta));
        EXPECT_LT(cut.video, forced.reported.lastAnnulus[0]);
    }
}

// An extended UMID names the material as a whole: a clip cut short takes its fresh basic UMID,
// so the UMID the disc lists already is not asked for; a failed outcome is not asked either.
TEST(ClipTruncation, AClipCutShortTakesAFreshUmid) {
    Disc disc;
    const std::vector<std::uint8_t> bytes = clip(mxfsynth::PresetId::D10_50_625i25, 110);
    _Clip_Param extended = intaketest::defaultParam();
    extended.umidMode = static_cast<_NORL_UMID_MODE>(2);
    ASSERT_FALSE(rectest::record(disc.root(), L"C0001", bytes, extended).raised);
    const struct {
        const wchar_t* id;
        std::int32_t status;
        std::uint32_t code;
    } cases[] = {{L"C0002", 0, kEngineUmidUsed}, {L"C0003", 1, 0}, {L"C0004", 3, 0}, {L"C0005", 4, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.status);
        ForcedCut forced([&](ClipCutOutcome& o) {
            o.status = k.status;
            o.overrun = 10;
        });
        const Written w = rectest::record(disc.root(), k.id, bytes, extended);
        EXPECT_EQ(w.raised, k.code != 0) << w.message;
        EXPECT_EQ(w.code, k.code);
    }
    const std::vector<Index::Clip> clips = disc.clips();
    ASSERT_EQ(clips.size(), 4u);
    const auto same = [&](std::size_t a, std::size_t b) { return std::memcmp(clips[a].umid, clips[b].umid, 22) == 0; };
    EXPECT_EQ(fileName(clips[1].clipId), "C0003");
    EXPECT_TRUE(same(1, 0)) << "a failed outcome keeps the source's UMID";
    EXPECT_FALSE(same(2, 0));
    EXPECT_FALSE(same(3, 0));
    EXPECT_FALSE(same(2, 3));
    EXPECT_EQ(clips[2].dur, 100u);
    EXPECT_NE(std::count(clips[3].umid, clips[3].umid + 22, 0), 22);
    disc.expectConsistent({L"C0001", L"C0003", L"C0004", L"C0005"});
}

// At 50p every frame behind the clip's body comes in pairs: an odd overrun is refused once the
// writers are closed, and the disc is left as it was; an even one is recorded.
TEST(ClipTruncation, AnOddOverrunAt50pIsRefused) {
    const struct {
        const char* name;
        std::int64_t frames;
        bool headerDuration;
        std::optional<std::int64_t> overrun;  // a cut for duration with this overrun
        bool refused;
        std::uint64_t duration;
    } cases[] = {
        {"an odd clip without a header duration", 121, false, std::nullopt, true, 0},
        {"a cut leaving one frame over", 120, true, 1, true, 0},
        {"a cut leaving two frames over", 120, true, 2, false, 118},
        {"an even clip", 120, true, std::nullopt, false, 120},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Disc disc;
        ForcedCut forced([&](ClipCutOutcome& o) {
            if (!k.overrun) return;
            o.status = 3;
            o.overrun = *k.overrun;
        });
        const Written w = rectest::record(disc.root(), L"C0001",
                                          clip(mxfsynth::PresetId::Mpeg2HD_720p50, k.frames, k.headerDuration));
        ASSERT_EQ(w.raised, k.refused) << std::hex << w.code << " " << w.message;
        if (k.refused) {
            EXPECT_EQ(w.code, kEngineOddOverrun);
            EXPECT_NE(w.message.find("Overrun must be even for 50p and 60p"), std::string::npos) << w.message;
            EXPECT_EQ(w.point, errorpoint::B(1, 2));
            // The clip's files are taken back with it.
            EXPECT_EQ(disc.volume.get("QARIN/INDEX.XML"), disc.index);
            EXPECT_FALSE(std::filesystem::exists(disc.volume.native("QARIN/CLPR/C0001")));
            disc.expectConsistent({});
            continue;
        }
        const std::vector<Index::Clip> clips = disc.clips();
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips[0].dur, k.duration);
        disc.expectConsistent({L"C0001"});
    }
}

// The picture pointers of an HD clip cut for size name the pictures it keeps: one for each frame
// of its duration, those of the uncut clip's first pictures.
TEST(ClipTruncation, ASizeCutDropsThePicturePointersBehindIt) {
    const std::vector<std::uint8_t> bytes = clip(mxfsynth::PresetId::Mpeg2HD_1080i25, 120);
    const auto offsets = [](const std::string& table) {
        std::vector<std::uint64_t> out;
        for (std::size_t at = 8; at + 8 <= table.size(); at += 8) {
            const auto* e = reinterpret_cast<const std::uint8_t*>(table.data()) + at;
            out.push_back(e[0] | e[1] << 8 | e[2] << 16 | std::uint64_t{e[3]} << 24 | std::uint64_t{e[4] & 0x3Fu} << 32);
        }
        return out;
    };
    std::vector<std::uint64_t> all;
    {
        Disc disc;
        ASSERT_FALSE(rectest::record(disc.root(), L"C0001", bytes).raised);
        all = offsets(clipFile(disc, "I01.PPN"));
        ASSERT_EQ(all.size(), 120u);
    }
    Disc disc;
    ForcedCut forced([](ClipCutOutcome& o) { sizeCutAt(o, PictureManager::instance().annulusPositions().at(1), 99); });
    const Written w = rectest::record(disc.root(), L"C0001", bytes);
    ASSERT_FALSE(w.raised) << std::hex << w.code << " " << w.message;
    EXPECT_EQ(w.status, NORL_TRUNCATE_ANNULUS);
    const std::uint64_t limit = static_cast<std::uint64_t>(forced.annuli.at(1).video) + 65536;
    const std::size_t duration = disc.clips().at(0).dur;
    ASSERT_GT(duration, 90u);
    ASSERT_LE(duration, 99u);
    const std::vector<std::uint64_t> table = offsets(clipFile(disc, "I01.PPN"));
    EXPECT_EQ(table, std::vector<std::uint64_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(duration)));
    for (const std::uint64_t o : table) EXPECT_LT(o, limit);
    disc.expectConsistent({L"C0001"});
}

}  // namespace
