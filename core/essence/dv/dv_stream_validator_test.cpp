// DIF structure of ffmpeg's dvvideo frames (625/50 and 525/60) in the synthesiser's DV file, and
// the findings that changed blocks give.
#include <gtest/gtest.h>
#include <functional>
#include "core/api/message_ids.h"
#include "core/essence/dv/dv_stream_validator.h"
#include "core/essence/frame_header/frame_header_test_support.h"

namespace velk {
namespace veridane {
namespace {

using namespace testing;
using mxfsynth::Bytes;

// Has ffmpeg encode three frames of one system and cuts the raw output into frames. Too little
// output gives fewer frames, which the size assertions of the first test catch.
std::vector<Bytes> dvFrames(bool is625) {
    const std::vector<std::string> args{"-f", "lavfi", "-i", std::string("testsrc=size=720x") + (is625 ? "576:rate=25" : "480:rate=30000/1001"),
                                        "-frames:v", "3", "-c:v", "dvvideo", "-pix_fmt", is625 ? "yuv420p" : "yuv411p",
                                        "-flags:v", "+ildct+bitexact", "-aspect", "4:3", "-f", "rawvideo"};
    const Bytes stream = ffmpegRaw(args, "dv_test");
    // 144000 is 12 sequences of 150 blocks of 80 bytes, and 120000 is 10 of them. The loop drops a
    // remainder shorter than a frame.
    const std::size_t size = is625 ? 144000 : 120000;
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at + size <= stream.size(); at += size)
        frames.emplace_back(stream.begin() + std::ptrdiff_t(at), stream.begin() + std::ptrdiff_t(at + size));
    return frames;
}

// The encoder runs once and its frames are shared, so a test must change a copy: mended takes its
// argument by value, and a plain auto variable copies too.
const std::vector<Bytes>& frames625() {
    static const auto frames = dvFrames(true);
    return frames;
}

// Wraps the frames in a DV file, validates it and returns only the DV stream texts.
std::vector<std::string> dvFindings(const std::vector<Bytes>& frames, mxfsynth::Rational rate = {25, 1},
                                    std::optional<Bytes> aspect = std::nullopt) {
    mxfsynth::ElementaryStream stream;
    for (const auto& f : frames) stream.frames.push_back({f, {}});
    mxfsynth::PresetOptions options;
    options.essence = &stream;
    // The preset stays the 625 one even for 525 frames; the edit rate is what changes, and the
    // validator chooses its rules by that.
    if (!(rate == mxfsynth::Rational{25, 1})) options.editRate = rate;
    auto d = mxfsynth::makePreset(mxfsynth::PresetId::Dv_625i25, options);
    if (aspect)
        for (auto& set : d.headerSets)
            if (isPictureDescriptorSet(set.name))
                if (auto* p = set.find(mxfsynth::tables::property("GenericPictureEssenceDescriptor.AspectRatio").tag)) p->value = *aspect;
    return validateBytes(mxfsynth::build(d).bytes)->texts({E_MXFVALIDATOR_DV_STREAM_ERROR});
}

// Offset of block `n` of DIF sequence `s`.
std::size_t blockAt(unsigned s, unsigned n) { return (s * 150 + n) * 80; }

// The encoder numbers the sync blocks of the second subcode block 0-5 again, and leaves BCSYS 0
// in 625/50: true deviations of its output, mended here so that the other rules meet clean frames.
std::vector<Bytes> mended(std::vector<Bytes> frames) {
    for (auto& f : frames)
        for (unsigned s = 0; s < f.size() / 12000; ++s) {
            for (unsigned k = 0; k < 6; ++k) {
                // The number is the low half of the second byte of each 8-byte sync block. Block 2
                // is the second subcode block, so its six get 6 to 11; the high half is kept.
                std::uint8_t& id = f[blockAt(s, 2) + 3 + 8 * k + 1];
                id = static_cast<std::uint8_t>((id & 0xf0) | (6 + k));
            }
            // Sets BCSYS to 1 in byte 3 of the source control pack: pack 1, in VAUX block 0, for
            // odd sequences and pack 40, in VAUX block 2, for even ones. 525 frames are left
            // alone, since the validator expects 0 there.
            if (f.size() == 144000) f[s % 2 ? blockAt(s, 3) + 3 + 5 + 3 : blockAt(s, 5) + 3 + 50 + 3] |= 1;
        }
    return frames;
}

TEST(DVStreamValidator, FfmpegFramesOfBothSystems) {
    ASSERT_EQ(frames625().size(), 3u);
    // Unmended frames must show exactly the deviations that mended removes. The 525 frames below
    // give only the first, as BCSYS 0 is the expected value for them.
    EXPECT_EQ(dvFindings(frames625()),
              (std::vector<std::string>{"unexpected DV-DIF SSYB number", "VAUX source control pack BCSYS should be 1"}));
    EXPECT_EQ(dvFindings(mended(frames625())), std::vector<std::string>{});
    const auto frames525 = dvFrames(false);
    ASSERT_EQ(frames525.size(), 3u);
    EXPECT_EQ(dvFindings(frames525, {30000, 1001}), std::vector<std::string>{"unexpected DV-DIF SSYB number"});
    EXPECT_EQ(dvFindings(mended(frames525), {30000, 1001}), std::vector<std::string>{});
}

TEST(DVStreamValidator, ChangedBlocksGiveTheirFindingOnce) {
    // In a 625 sequence: 0 header, 1-2 subcode, 3-5 VAUX, then audio and video; VAUX block 5
    // (d = 2) holds packs 39 and 40 of even sequences, block 3 (d = 0) packs 0 and 1 of odd ones.
    const std::size_t sourceControl = blockAt(0, 5) + 3 + 5 * (40 - 30);
    // Block 5 starts at byte 400, so the source pack is at 448 and the source control pack at 453.
    const std::size_t source = blockAt(0, 5) + 3 + 5 * (39 - 30);
    // Most changes are placed where no other rule sees them. Block 7 is video block 0, whose
    // sequence and FSC bits feed no further check. Block 20 is video block 13: read as 12 it gives
    // one finding, and block 21 still matches the expected 14. In the 525 case, 1500 blocks make
    // 10 sequences, so FR should be clear from sequence 5 on, but sequence 5 still has it set.
    const struct {
        const char* name;
        std::function<void(Bytes&)> change;
        std::vector<std::string> findings;
    } cases[] = {
        {"not whole blocks", [](Bytes& f) { f.resize(f.size() - 1); }, {"DV Element is not a multiple of 80 bytes"}},
        {"525 block count", [](Bytes& f) { f.resize(1500 * 80); f[3] &= 0x7f; },
         // Ten sequences: the second half of them now carries the wrong FR.
         {"625/50 should have 1800 DV-DIF blocks per frame", "unexpected DV-DIF header DSF flag", "unexpected DV-DIF SSYB FR ID"}},
        // The header block is then read as a subcode block, and the walk follows it.
        {"starts with subcode", [](Bytes& f) { f[0] = (f[0] & 0x1f) | 0x20; },
         {"unexpected DV-DIF section type", "unexpected DV-DIF SSYB number", "DV-DIF SSYB header doesn't end with 0xFF",
          "unexpected DV-DIF block number"}},
        {"sequence number", [](Bytes& f) { f[blockAt(1, 7) + 1] ^= 0x20; }, {"unexpected DV-DIF sequence number"}},
        {"FSC", [](Bytes& f) { f[blockAt(0, 7) + 1] |= 0x08; }, {"unexpected DV-DIF FSC"}},
        {"block number", [](Bytes& f) { f[blockAt(0, 20) + 2] ^= 1; }, {"unexpected DV-DIF block number"}},
        {"SSYB FR", [](Bytes& f) { f[blockAt(7, 1) + 3] ^= 0x80; }, {"unexpected DV-DIF SSYB FR ID"}},
        {"SSYB number", [](Bytes& f) { f[blockAt(0, 1) + 4] ^= 0x01; }, {"unexpected DV-DIF SSYB number"}},
        {"SSYB end", [](Bytes& f) { f[blockAt(0, 2) + 5] = 0; }, {"DV-DIF SSYB header doesn't end with 0xFF"}},
        {"source pack header", [source](Bytes& f) { f[source] = 0x62; }, {"unexpected VAUX source pack header byte"}},
        {"source pack 50/60", [source](Bytes& f) { f[source + 3] ^= 0x20; }, {"unexpected VAUX source pack 50/60 flag"}},
        {"source pack STYPE", [source](Bytes& f) { f[source + 3] |= 0x01; }, {"unexpected VAUX source pack STYPE"}},
        {"source control header", [sourceControl](Bytes& f) { f[sourceControl] = 0x62; }, {"unexpected VAUX source control pack header byte"}},
        {"DISP 1", [sourceControl](Bytes& f) { f[sourceControl + 2] = (f[sourceControl + 2] & ~7) | 1; },
         {"unexpected VAUX source control pack DISP value"}},
        {"DISP 16/9", [sourceControl](Bytes& f) { f[sourceControl + 2] = (f[sourceControl + 2] & ~7) | 2; },
         {"VAUX source control pack DISP value doesn't match PictureDescriptor.AspectRatio"}},
        {"REC MODE", [sourceControl](Bytes& f) { f[sourceControl + 2] |= 0x10; }, {"VAUX source control pack REC MODE should be 0"}},
        {"BCSYS", [sourceControl](Bytes& f) { f[sourceControl + 3] &= ~3; }, {"VAUX source control pack BCSYS should be 1"}},
        {"IL and SC", [sourceControl](Bytes& f) { f[sourceControl + 3] &= ~0x14; },
         {"VAUX source control pack IL should be 1", "VAUX source control pack SC should be 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so no change carries over to the next.
        auto frames = mended(frames625());
        for (auto& f : frames) c.change(f);  // every frame: still once per file
        EXPECT_EQ(dvFindings(frames), c.findings);
    }
}

TEST(DVStreamValidator, OddSequencesCarryTheirPacksInTheFirstVauxBlock) {
    auto frames = mended(frames625());
    frames[0][blockAt(1, 3) + 3] = 0x62;      // pack 0 of sequence 1: the source pack
    frames[0][blockAt(1, 3) + 3 + 5] = 0x62;  // pack 1: the source control pack
    // The two packs lie side by side in VAUX block 0 and are checked in that order. One changed
    // sequence in one frame is enough for both findings.
    EXPECT_EQ(dvFindings(frames),
              (std::vector<std::string>{"unexpected VAUX source pack header byte", "unexpected VAUX source control pack header byte"}));
}

// At 50/1 no block count is asked for, so a frame of 1000 blocks must not bring the 625/50 text.
// The walk over the blocks still runs at this rate and can report other texts, so the test counts
// single texts instead of comparing the whole list.
TEST(DVStreamValidator, OtherRatesOnlyGetTheWholeBlockTest) {
    auto frames = frames625();
    frames[1].resize(1000 * 80);
    const auto findings = dvFindings(frames, {50, 1});
    EXPECT_EQ(std::count(findings.begin(), findings.end(), "625/50 should have 1800 DV-DIF blocks per frame"), 0);
    // Three bytes short of 144000 is no multiple of 80, and that rule holds at any rate.
    frames[2].resize(frames[2].size() - 3);
    const auto cut = dvFindings(frames, {50, 1});
    EXPECT_EQ(std::count(cut.begin(), cut.end(), "DV Element is not a multiple of 80 bytes"), 1);
}

}  // namespace
}  // namespace veridane
}  // namespace velk
