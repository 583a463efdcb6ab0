// Damaged copies of sound files through the public checker: none ends better than its original,
// and each says what is wrong with it. The copies are made at test time; the external samples are
// read in place and their damaged copies written to a temporary folder.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>
#include "core/api/Veridane.h"
#include "core/api/recording_callback_test_support.h"
#include "tests/check_outcomes.h"
#include "testing/samples/external_samples.h"
#include "tests/mxf_file_bytes.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/tool_output.h"
#include "testing/samples/read_whole.h"

namespace velk {
namespace veridane {
namespace {

using mxfsynth::Bytes;
using mxftest::getBE;
using mxftest::localItem;
using mxftest::putBE;
using mxfsynth::PresetId;
using Lines = std::vector<std::string>;

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return vdntest::restOfBytes<Bytes>(in);
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sets of the header metadata, by their key bytes 13 and 14.
constexpr std::uint8_t kPreface[] = {0x01, 0x2f}, kMultipleDescriptor[] = {0x01, 0x44};

// A copy of an external sample with one change, written into `dir`.
std::string damagedSample(const TempDir& dir, const char* sample, const std::function<void(Bytes&)>& damage) {
    Bytes bytes = readBytes(vdntest::externalSample(sample));
    damage(bytes);
    const std::string path = dir.path + "/damaged_" + sample;
    writeBytes(path, bytes);
    return path;
}

std::string synthesised(const TempDir& dir, const std::string& name, const mxfsynth::FileDescription& d,
                        const std::function<void(Bytes&, const mxfsynth::Layout&)>& damage = {}) {
    auto built = mxfsynth::build(d);
    if (damage) damage(built.bytes, built.layout);
    const std::string path = dir.path + "/" + name + ".mxf";
    writeBytes(path, built.bytes);
    return path;
}

using Outcome = CheckOutcome;
Outcome outcomeOf(const std::string& path) { return checkOutcomeOf(path); }
std::string dump(const Lines& lines) { return dumpLines(lines); }

const std::string kNil = "00000000-0000-0000-0000-000000000000";
const std::string kHeaderDamaged = "MXF header metadata is damaged";
const std::string kHeaderProblem = "Problem MXF File Header";
// The writer's refusal of header metadata it cannot resolve.
const std::string kWriterHeaderProblem = "result 1 b9e50908-83c8-11e5-88e9-00237d535bd8 " + kHeaderProblem;
const std::string kWriterHeaderError =
    "ERROR: b9e50908-83c8-11e5-88e9-00237d535bd8 NORL_NOREPAIR : DataSplitter::close() error result=0x91000005";
// The summary of an error that no summary row routes: it leaves the file at Warning.
std::string errorNamed(const std::string& id, const std::string& text) {
    return "result 3 " + id + " The check found an error in the file: " + text;
}
// The writer's refusal of a clip under two seconds.
const std::string kTooShort = "result 1 b9e51506-83c8-11e5-88e9-00237d535bd8 Illegal Duration";

// Two seconds: the shortest clip the writer records, so that a sound original checks OK.
constexpr std::int64_t kSoundFrames = 50;

mxfsynth::FileDescription preset(PresetId id, const std::function<void(mxfsynth::ClipModel&)>& edit = {}) {
    mxfsynth::PresetOptions options;
    options.frames = kSoundFrames;
    options.editClip = edit;
    return mxfsynth::makePreset(id, options);
}

mxfsynth::PictureTrack& picture(mxfsynth::ClipModel& clip) {
    for (auto& t : clip.tracks)
        if (t.picture) return *t.picture;
    throw std::runtime_error("no picture track");
}

// Header sets of the description, by name and occurrence.
mxfsynth::MetadataSet& headerSet(mxfsynth::FileDescription& d, const std::string& name, int occurrence = 0) {
    for (auto& s : d.headerSets)
        if (s.name == name && occurrence-- == 0) return s;
    throw std::runtime_error("no set " + name);
}

// A D-10 clip whose every picture element holds `bytes` zero bytes.
mxfsynth::FileDescription d10WithPictures(std::size_t bytes) {
    mxfsynth::ElementaryStream essence;
    essence.frames.assign(kSoundFrames, mxfsynth::EssenceFrame{Bytes(bytes, 0), {}});
    mxfsynth::PresetOptions options;
    options.frames = kSoundFrames;
    options.essence = &essence;
    return mxfsynth::makePreset(PresetId::D10_50_625i25, options);
}

const std::string kNoPicture = "result 1 1aa00503-4acf-11e2-bb4c-0800274531c1 Illegal Video Data Stream";

using Case = CheckCase;
void expectOutcomes(const std::vector<Case>& cases) { expectCheckOutcomes(cases); }

TEST(DamagedFiles, NeverEndBetterThanTheirOriginalsAndSayWhatIsWrong) {
    const TempDir dir("veridane_damaged");
    const std::vector<Case> cases = {
        // Sound originals: OK, nothing found.
        {"d10", [&] { return synthesised(dir, "d10", preset(PresetId::D10_50_625i25)); }, 4,
         {"result 4 " + kNil + " 720x608 4:2:2 DLQ 50i LPCM 4ch"}, {}},
        // Elements that hold no D-10 picture: no sequence header, fewer bytes than a frame at the
        // bit rate. One byte the writer records; no byte at all it refuses.
        {"d10 one-byte pictures", [&] { return synthesised(dir, "d10_one_byte", d10WithPictures(1)); }, 1,
         {"result 4 " + kNil + " 720x608 4:2:2 DLQ 50i LPCM 4ch", kNoPicture},
         {"ERROR: E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS  @ 6676, unexpected coded frame size value"}},
        {"d10 empty pictures", [&] { return synthesised(dir, "d10_empty", d10WithPictures(0)); }, 1,
         {"result 4 " + kNil + " 720x608 4:2:2 DLQ 50i LPCM 4ch", kNoPicture,
          "result 1 b9e50202-83c8-11e5-88e9-00237d535bd8 Problem not specified"},
         {"ERROR: E_MXFVALIDATOR_UNEXPECTED_MPEG2_BITSTREAM_PARAMETERS  @ 6676, unexpected coded frame size value",
          "ERROR: b9e50202-83c8-11e5-88e9-00237d535bd8 NORL_NOREPAIR : D10VideoAnnulusStreamWriter::pictureElement() "
          "error : result=0x85000012",
          "message a picture element holds no bytes; the disc layout records a picture in every frame"}},
        // A count in the MultipleDescriptor that its bytes do not hold: the descriptors it lists
        // are lost, so what the file is cannot be told.
        {"d10 forged sub-descriptor count",
         [&] {
             return synthesised(dir, "d10_count", preset(PresetId::D10_50_625i25), [](Bytes& b, const auto&) {
                 const std::size_t at = localItem(b, kMultipleDescriptor[0], kMultipleDescriptor[1], 0x3f01);
                 putBE(b, at, getBE(b, at, 4) + 7, 4);
             });
         },
         1, {"result 1 a7d70901-83e6-11e5-a800-00237d535bd8 " + kHeaderProblem},
         {"message The format cannot be determined from the header metadata - no picture size"}},
        {"d10 without sub sampling",
         [&] {
             return synthesised(dir, "d10_subsampling", preset(PresetId::D10_50_625i25, [](auto& clip) {
                                    picture(clip).horizontalSubsampling = 0;
                                    picture(clip).verticalSubsampling = 0;
                                }));
         },
         1, {"result 1 a7d70901-83e6-11e5-a800-00237d535bd8 " + kHeaderProblem},
         {"message The format cannot be determined from the header metadata - unknown sub sampling"}},
        {"d10 without audio channels",
         [&] {
             return synthesised(dir, "d10_channels", preset(PresetId::D10_50_625i25, [](auto& clip) {
                                    for (auto& t : clip.tracks)
                                        if (t.sound) t.sound->channelCount = 0;
                                }));
         },
         1, {"result 1 a7d70302-83e6-11e5-a800-00237d535bd8 " + kHeaderProblem},
         {"message The format cannot be determined from the header metadata - no audio channels, though the "
          "essence carries sound"}},
        // A reference to a set the header does not hold: the format is still known, the file is
        // no longer sound, and the writer cannot take its header.
        {"d10 unresolved reference",
         [&] {
             return synthesised(dir, "d10_reference", preset(PresetId::D10_50_625i25), [](Bytes& b, const auto&) {
                 b.at(localItem(b, kPreface[0], kPreface[1], 0x3b06) + 8 + 15) ^= 0xff;  // an Identification
             });
         },
         1,
         {"result 4 " + kNil + " 720x608 4:2:2 DLQ 50i LPCM 4ch",
          "result 3 4c4f0006-95d8-11e1-bbb2-109add4ac68c " + kHeaderDamaged, kWriterHeaderProblem},
         {"ERROR: E_MXFMETADATA_RESOLVED_REFERENCE", kWriterHeaderError}},
        // Track and Sequence keys swapped: each reference meets a set of the wrong kind.
        {"d10 track and sequence swapped",
         [&] {
             auto d = preset(PresetId::D10_50_625i25);
             std::swap(headerSet(d, "Track").key, headerSet(d, "Sequence").key);
             return synthesised(dir, "d10_swapped", d);
         },
         3,
         {"result 4 " + kNil + " 720x608 4:2:2 DLQ 50i LPCM 4ch",
          "result 3 4c4f0003-95d8-11e1-bbb2-109add4ac68c " + kHeaderDamaged},
         {"ERROR: E_MXFMETADATA_ITEM_VALUE"}},
        // Structure that only the offsets and counts of the packs give away: each is found, and
        // none has a summary row of its own: the first leaves the file at Warning, naming itself.
        {"d10 body partition naming another footer",
         [&] {
             mxfsynth::PresetOptions options;
             options.frames = kSoundFrames;
             options.index = mxfsynth::IndexPlacement::HeaderCBEBodyEssence;
             options.bodyPartitionFrames = kSoundFrames / 2;
             return synthesised(dir, "d10_footer_offset", mxfsynth::makePreset(PresetId::D10_50_625i25, options),
                                [](Bytes& b, const mxfsynth::Layout& layout) {
                                    for (const auto& p : layout.partitions)
                                        if (p.kind == mxfsynth::PartitionKind::Body)
                                            putBE(b, p.pack.valueOffset + 24, p.footerPartition + 512, 8);
                                });
         },
         3,
         {"result 4 " + kNil + " 720x608 4:2:2 DLQ 50i LPCM 4ch",
          errorNamed("4c4c0106-95d8-11e1-bbb2-109add4ac68c", "FooterPartition 15649280 of the partition at offset "
                                                             "6144, the footer partition is at offset 15648768")},
         {"ERROR: E_MXF_PARTITION_FOOTER_OFFSET  @ 6144, FooterPartition 15649280 of the partition at offset 6144, "
          "the footer partition is at offset 15648768",
          "ERROR: E_MXF_PARTITION_FOOTER_OFFSET  @ 7827456, FooterPartition 15649280 of the partition at offset "
          "7827456, the footer partition is at offset 15648768"}},
        // The writer takes the footer's count for header metadata to be read.
        {"d10 footer counting header metadata it does not hold",
         [&] {
             return synthesised(dir, "d10_footer_count", preset(PresetId::D10_50_625i25),
                                [](Bytes& b, const mxfsynth::Layout& layout) {
                                    putBE(b, layout.partitions.back().pack.valueOffset + 32, 4096, 8);
                                });
         },
         1,
         {"result 4 " + kNil + " 720x608 4:2:2 DLQ 50i LPCM 4ch",
          errorNamed("4c4c0102-95d8-11e1-bbb2-109add4ac68c",
                     "HeaderByteCount 4096 of the partition at offset 15647744, which holds no header metadata"),
          "result 1 b9e50802-83c8-11e5-88e9-00237d535bd8 Unsuitable MXF File Structure"},
         {"ERROR: E_MXF_PARTITION_VALUE  @ 15647744, HeaderByteCount 4096 of the partition at offset 15647744, which "
          "holds no header metadata",
          "ERROR: b9e50802-83c8-11e5-88e9-00237d535bd8 NORL_NOREPAIR : DataSplitter::close() error result=0x9100000B"}},
        {"d10 duration far beyond the essence",
         [&] {
             return synthesised(dir, "d10_duration", preset(PresetId::D10_50_625i25, [](auto& clip) {
                                    clip.duration *= 1000;
                                }));
         },
         3,
         {"result 4 " + kNil + " 720x608 4:2:2 DLQ 50i LPCM 4ch",
          errorNamed("4c50000c-95d8-11e1-bbb2-109add4ac68c",
                     "PictureDescriptor.ContainerDuration (50000) doesn't match essence duration (50)")},
         {"ERROR: E_VELK_ITEM_VALUE  @ 15648304, PictureDescriptor.ContainerDuration (50000) doesn't match essence "
          "duration (50)",
          "ERROR: E_MXF_INDEX_CONSISTENT  @ 15585792, essence duration (50) is less than metadata duration (50000)"}},
        // Cut inside its header partition.
        {"d10 cut in its header",
         [&] {
             return synthesised(dir, "d10_cut", preset(PresetId::D10_50_625i25), [](Bytes& b, const auto& layout) {
                 b.resize(layout.partitions.at(0).sets.back().klv.offset + 10);
             });
         },
         1, {"result 1 4c4b0003-95d8-11e1-bbb2-109add4ac68c The file is cut short: it ends inside a KLV"},
         {"message Error reading file - the file ends inside its header partition"}},
    };
    expectOutcomes(cases);
}

TEST(DamagedFiles, ExternalSamplesDamagedEndBelowTheirOriginals) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const TempDir dir("veridane_damaged_external");
    std::vector<Case> cases;
    // The external samples: originals at the level their own findings give (both are too short for
    // the writer to record), damaged copies no better, each saying what is wrong.
    const std::string d10 = "d10_50mbps_625i25_4ch24.mxf", rdd9 = "rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf";
    const std::string rdd9Summary = "result 4 " + kNil + " 1920x1080 4:2:2 MPEG2HD 50i LPCM 8ch SegmentedBody";
    cases.push_back({"external d10", [=] { return vdntest::externalSample(d10.c_str()); }, 1,
                     {"result 4 " + kNil + " 720x608 4:2:2 DLQ 50i LPCM 4ch", kTooShort},
                     {"unexpected material UMID material type"}});
    cases.push_back({"external d10 forged sub-descriptor count",
                     [&, d10] {
                         return damagedSample(dir, d10.c_str(), [](Bytes& b) {
                             const std::size_t at =
                                 localItem(b, kMultipleDescriptor[0], kMultipleDescriptor[1], 0x3f01);
                             putBE(b, at, getBE(b, at, 4) + 7, 4);
                         });
                     },
                     1, {"result 1 a7d70901-83e6-11e5-a800-00237d535bd8 " + kHeaderProblem},
                     {"message The format cannot be determined from the header metadata - no picture size"}});
    cases.push_back({"external rdd9", [=] { return vdntest::externalSample(rdd9.c_str()); }, 1,
                     {rdd9Summary,
                      errorNamed("1aa00503-4acf-11e2-bb4c-0800274531c1", "unexpected vbv_buffer_size value"),
                      kTooShort},
                     {"unexpected vbv_buffer_size value"}});
    cases.push_back({"external rdd9 unresolved reference",
                     [&, rdd9] {
                         return damagedSample(dir, rdd9.c_str(), [](Bytes& b) {
                             b.at(localItem(b, kPreface[0], kPreface[1], 0x3b06) + 8 + 15) ^= 0xff;
                         });
                     },
                     1,
                     // The picture's error names itself after the header's, which had a row of its own.
                     {rdd9Summary, "result 3 4c4f0006-95d8-11e1-bbb2-109add4ac68c " + kHeaderDamaged,
                      errorNamed("1aa00503-4acf-11e2-bb4c-0800274531c1", "unexpected vbv_buffer_size value"),
                      kWriterHeaderProblem},
                     {"ERROR: E_MXFMETADATA_RESOLVED_REFERENCE", kWriterHeaderError}});
    expectOutcomes(cases);
}

// Lines of the identifier, and the count line that follows the first hundred.
void expectCutShort(const Outcome& o, const std::string& name, const std::string& why) {
    const auto lines = std::count_if(o.all.begin(), o.all.end(),
                                     [&](const std::string& e) { return e.find(" " + name + " ") != std::string::npos; });
    EXPECT_EQ(lines, 100) << why;
    const auto counted = std::find_if(o.all.begin(), o.all.end(), [&](const std::string& e) {
        return e.rfind("message " + name + ": ", 0) == 0 &&
               e.find(" more lines of this finding left out") != std::string::npos;
    });
    ASSERT_NE(counted, o.all.end()) << why << dump(o.all);
    EXPECT_EQ(counted + 1, o.all.end()) << "the count line ends the check";
}

// Hostile indexes: one finding per edit unit, cut short after a hundred lines; the first of them
// names itself in the file's summary. The D-10 clip is kept at two frames (every byte an edit unit), too
// short for the writer to record, which it says after the flood.
TEST(DamagedFiles, FloodsOfOneFindingAreCutShortAndCounted) {
    const TempDir dir("veridane_flood");
    // A constant edit unit of one byte: every byte of the essence is an edit unit.
    mxfsynth::PresetOptions few;
    few.frames = 2;
    auto d10 = mxfsynth::makePreset(PresetId::D10_50_625i25, few);
    const auto written = mxfsynth::build(d10).layout;
    for (std::size_t p = 0; p < d10.partitions.size(); ++p)
        for (std::size_t i = 0; i < d10.partitions[p].index.size(); ++i) {
            auto& segment = d10.partitions[p].index[i];
            segment = written.partitions.at(p).index.at(i).segment;  // with the element deltas it derived
            segment.derive = false;
            segment.editUnitByteCount = 1;
            segment.duration = 0;
        }
    const auto start = std::chrono::steady_clock::now();
    const Outcome byteUnits = outcomeOf(synthesised(dir, "d10_cbe1", d10));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    std::cout << "[ figures  ] D-10 with an edit unit of 1 byte checked in " << seconds << " s\n";
    EXPECT_EQ(byteUnits.level, 1);
    EXPECT_EQ(byteUnits.results,
              (Lines{"result 4 " + kNil + " 720x608 4:2:2 DLQ 50i LPCM 4ch",
                     errorNamed("4c4c0008-95d8-11e1-bbb2-109add4ac68c", "elementDelta is greater than editUnitByteCount"),
                     kTooShort}));
    expectCutShort(byteUnits, "E_MXF_INDEX_CONSISTENT", "edit unit of one byte");

    // Every stream offset of a VBE index one byte off its element.
    mxfsynth::PresetOptions options;
    options.frames = 150;
    const auto shifted = synthesised(dir, "mpeg2_shifted", mxfsynth::makePreset(PresetId::Mpeg2HD_1080i25, options),
                                     [](Bytes& b, const mxfsynth::Layout& layout) {
                                         for (const auto& partition : layout.partitions)
                                             for (const auto& segment : partition.index) {
                                                 std::size_t at = segment.klv.valueOffset;
                                                 while (at + 4 <= segment.klv.end() && getBE(b, at, 2) != 0x3f0a)
                                                     at += 4 + getBE(b, at + 2, 2);
                                                 const auto count = getBE(b, at + 4, 4), size = getBE(b, at + 8, 4);
                                                 for (std::uint64_t i = 0; i < count; ++i) {
                                                     const std::size_t offset = at + 12 + i * size + 3;
                                                     putBE(b, offset, getBE(b, offset, 8) + 1, 8);
                                                 }
                                             }
                                     });
    const Outcome offBy1 = outcomeOf(shifted);
    expectCutShort(offBy1, "E_MXF_INDEX_CONSISTENT", "offsets one byte off");
}

}  // namespace
}  // namespace veridane
}  // namespace velk
