/*
 * Builds synthetic MXF clips in memory, streams them into the clip writer and checks which edit
 * units, or which error code, come out at a fake engine. makeClip gives bytes plus a layout of
 * where each KLV lies, runIntake drives a whole write and close, and the tests compare the
 * recorded units with the bytes the layout points at. Refusals are provoked by editing the
 * description before the build or by patching bytes after it. The ring buffer and the edit unit
 * source behind the writer are also driven on their own, without threads. A fake engine scope has
 * to exist before a writer is created, and the truncation status outlives a single clip, so some
 * tests run two clips in a row.
 */
#include "writer/api/ClipWriter.h"
#include "writer/api/clip_writer_impl.h"
#include "testing/writeraccess/clip_writer_access.h"
#include "testing/intake/clip_intake_support.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "writer/recording/rec_edit_unit_source.h"
#include "writer/recording/rec_splitter.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include "testing/samples/external_samples.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/tool_output.h"
#include "writer/base/error_points.h"
#include "writer/hdrftr/mehf_info.h"
#include "writer/hdrftr/mxf_imp_tables.h"
#include "testing/samples/read_whole.h"

using namespace intaketest;
using namespace NorlWriter;

namespace {

// The layout's offsets index into bytes, so the two belong together. Contents may be overwritten
// in place, but inserting or removing bytes makes the layout wrong from that point on.
struct Clip {
    std::vector<std::uint8_t> bytes;
    mxfsynth::Layout layout;
};

// Flattens the partitions into one list, in file order. The pointers lead into the layout passed
// in, so that layout must outlive the list and must not be changed meanwhile.
std::vector<const mxfsynth::ContentPackagePlace*> packagesOf(const mxfsynth::Layout& layout) {
    std::vector<const mxfsynth::ContentPackagePlace*> out;
    for (const auto& p : layout.partitions)
        for (const auto& cp : p.packages) out.push_back(&cp);
    return out;
}

// A preset with a system item in every package and its essence filled with seeded random bytes,
// so that every edit unit differs from the next.
Clip makeClip(mxfsynth::PresetId id, std::int64_t frames, std::uint32_t seed = 7,
              const std::function<void(mxfsynth::FileDescription&)>& edit = {}) {
    // The options must be complete before makePreset runs, since the description is made from
    // them. The edit callback comes later and changes the finished description.
    mxfsynth::PresetOptions o;
    o.frames = frames;
    o.systemItem = true;
    // The recording engine takes DV with its constant-size index in the header only.
    if (id == mxfsynth::PresetId::Dv_625i25) o.index = mxfsynth::IndexPlacement::HeaderCBE;
    // ... and AVC pictures described by an MPEG picture descriptor.
    if (id == mxfsynth::PresetId::AvcIntra100_1080i25)
        o.editClip = [](mxfsynth::ClipModel& m) {
            for (auto& t : m.tracks)
                if (t.picture) t.picture->kind = mxfsynth::PictureDescriptorKind::MPEG;
        };
    mxfsynth::FileDescription d = mxfsynth::makePreset(id, o);
    // The edit runs before the build, so the layout returned with the bytes already describes the
    // edited file and the helpers below find the changed elements where they really are.
    if (edit) edit(d);
    mxfsynth::BuildResult r = mxfsynth::build(d);
    Clip c{std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.end()), r.layout};
    // A fixed seed makes the clip repeatable: the same id, frame count, seed and edit give the
    // same bytes on each run, so a failure can be reproduced.
    std::mt19937 rng(seed);
    for (const auto* cp : packagesOf(c.layout))
        for (const auto& e : cp->elements) {
            // System items are left as built. Their time stamps are what the timecode checks read,
            // and random bytes there would also damage the structure the reader depends on.
            if (e.kind != mxfsynth::ItemKind::Picture && e.kind != mxfsynth::ItemKind::Sound) continue;
            // The D-10 sound element keeps its 4-byte header.
            const std::uint64_t from = e.klv.key[14] == 0x10 ? 4 : 0;
            // A sound element shorter than its header is left untouched: with a length of 2 and a
            // start of 4 the loop doesn't run. One of the refusal cases builds just such an
            // element.
            for (std::uint64_t i = from; i < e.klv.length; ++i)
                c.bytes[e.klv.valueOffset + i] = static_cast<std::uint8_t>(rng());
        }
    return c;
}

// Finds the system metadata pack of a package. Other elements can share the system item kind, so
// key bytes 12 to 14 must also read 04 01 01. Returns null when the package has no such pack,
// which callers have to check.
const mxfsynth::ElementPlace* systemPack(const mxfsynth::ContentPackagePlace& cp) {
    for (const auto& e : cp.elements)
        if (e.kind == mxfsynth::ItemKind::SystemItem && e.klv.key[12] == 0x04 && e.klv.key[13] == 0x01 &&
            e.klv.key[14] == 0x01)
            return &e;
    return nullptr;
}

// Copies the value alone, without key and length, because that is what the engine is handed. The
// end of the KLV is also the end of its value.
std::vector<std::uint8_t> valueAt(const Clip& c, const mxfsynth::KlvPlace& k) {
    return std::vector<std::uint8_t>(c.bytes.begin() + static_cast<std::ptrdiff_t>(k.valueOffset),
                                     c.bytes.begin() + static_cast<std::ptrdiff_t>(k.end()));
}

// Expected units read straight from the layout: timecode from the system pack's user stamp,
// picture (or compound) and each sound element by its element number.
void expectUnitsMatch(const Clip& c, const std::vector<Unit>& units, bool d10) {
    // The walk goes from the layout to the units: each picture or sound element of the file must
    // be found in its unit. Extra data in a unit is not noticed here, which is why the caller
    // checks the channel count itself.
    const auto packages = packagesOf(c.layout);
    // A failed ASSERT leaves this helper but not the test that called it, which carries on with
    // its own checks. The sizes must agree before units[n] is used below.
    ASSERT_EQ(units.size(), packages.size());
    for (std::size_t n = 0; n < packages.size(); ++n) {
        const Unit& u = units[n];
        const auto* sys = systemPack(*packages[n]);
        ASSERT_NE(sys, nullptr);
        // The user stamp begins at offset 40 of the pack's value with a type byte, so the timecode
        // bytes start at 41. The number of bytes compared is the size of u.timecode.
        EXPECT_TRUE(std::equal(u.timecode.begin(), u.timecode.end(), c.bytes.begin() + sys->klv.valueOffset + 41))
            << "unit " << n;
        for (const auto& e : packages[n]->elements) {
            if (e.kind == mxfsynth::ItemKind::Picture) {
                // Compound essence is listed under the Picture kind as well, so key byte 12
                // decides which field of the unit to compare: 0x18 means compound, any other value
                // picture.
                const auto& got = e.klv.key[12] == 0x18 ? u.compound : u.picture;
                EXPECT_EQ(got, valueAt(c, e.klv)) << "unit " << n;
            } else if (e.kind == mxfsynth::ItemKind::Sound && !d10) {
                // The last key byte is the element number and serves directly as a zero-based
                // channel index. D-10 is left out because its single sound element is split into
                // channels on the way, so raw bytes can't match; the AES3 test below covers that
                // split.
                const std::size_t ch = e.klv.key[15];
                ASSERT_LT(ch, u.channels.size());
                EXPECT_EQ(u.channels[ch], valueAt(c, e.klv)) << "unit " << n << " channel " << ch;
            }
        }
    }
}

}  // namespace

// Takes each supported format through the whole intake under several seeds. The units must come
// out the same whatever the seed, since they are compared with the clip and not with each other.
TEST(ClipIntake, EveryEditUnitReachesTheEngineOnceWithItsContent) {
    struct Case {
        mxfsynth::PresetId id;
        // The channel count the engine should be told. For D-10 it is 4, although the sound
        // element has room for eight subframes per sample.
        std::uint32_t channels;
        std::int32_t type;
    };
    const Case cases[] = {
        {mxfsynth::PresetId::D10_50_625i25, 4, 5},
        {mxfsynth::PresetId::Mpeg2HD_1080i25, 8, 17},
        {mxfsynth::PresetId::Mpeg2HD420_1080i25, 4, 22},
        {mxfsynth::PresetId::Dv_625i25, 2, 2},
        {mxfsynth::PresetId::AvcIntra100_1080i25, 8, 26},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(mxfsynth::presetName(k.id));
        const Clip c = makeClip(k.id, 5);
        for (std::uint32_t seed : {0u, 11u, 12345u}) {
            SCOPED_TRACE(seed);
            const IntakeResult r = runIntake(c.bytes, seed);
            // Must stay an ASSERT: after a raised error the recorded units may be incomplete, and
            // the comparisons below would only add noise to the real message.
            ASSERT_FALSE(r.raised) << r.where << ": " << r.message;
            expectUnitsMatch(c, r.record->units, k.id == mxfsynth::PresetId::D10_50_625i25);
            // The end must reach the engine exactly once, neither missing nor repeated by the
            // close.
            EXPECT_EQ(r.record->ends, 1);
            EXPECT_EQ(r.record->channels, k.channels);
            EXPECT_EQ(r.record->type, k.type);
            // The accepted count covers the whole file, header and footer included, not just the
            // essence.
            EXPECT_EQ(r.accepted, static_cast<std::int64_t>(c.bytes.size()));
            for (const Unit& u : r.record->units) EXPECT_EQ(u.channels.size(), k.channels);
        }
    }
}

namespace {

// Turns the layout into the plain offsets that rewrap works with. Elements keep their file order,
// and a package without a system pack leaves systemPackValue as PackageSpots initialises it.
std::vector<PackageSpots> spotsOf(const Clip& c) {
    std::vector<PackageSpots> out;
    for (const auto* cp : packagesOf(c.layout)) {
        PackageSpots p;
        if (const auto* sys = systemPack(*cp)) p.systemPackValue = sys->klv.valueOffset;
        for (const auto& e : cp->elements)
            if (e.kind == mxfsynth::ItemKind::Picture || e.kind == mxfsynth::ItemKind::Sound)
                p.elements.push_back({e.klv.key, e.klv.valueOffset, e.klv.length});
        out.push_back(p);
    }
    return out;
}

// Blanks every essence value and the system packs' timecodes, so that only what the re-wrap
// writes back can make the units equal.
std::vector<std::uint8_t> blanked(const Clip& c) {
    // Works on a copy, as the caller still needs the clip's own layout, and its size doesn't
    // change, so the same spots fit the blanked bytes.
    std::vector<std::uint8_t> b = c.bytes;
    for (const PackageSpots& p : spotsOf(c)) {
        // Zero stands for no system pack. It can't be a real offset, because the file starts with
        // the header partition pack. The eight bytes from 41 on are the ones expectUnitsMatch
        // reads as timecode.
        if (p.systemPackValue) std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(p.systemPackValue + 41), 8, 0xEE);
        for (const ElementSpot& e : p.elements) {
            // The four header bytes of a D-10 sound element survive here as they do in makeClip.
            // The element must therefore be at least 4 bytes long, or the range below would run
            // backwards.
            const std::uint64_t from = e.key[14] == 0x10 ? 4 : 0;
            std::fill(b.begin() + static_cast<std::ptrdiff_t>(e.valueOffset + from),
                      b.begin() + static_cast<std::ptrdiff_t>(e.valueOffset + e.length), 0xEE);
        }
    }
    return b;
}

}  // namespace

// A round trip: take the clip, write the recorded units back into a blanked copy, take that copy,
// and compare both sets of units. Anything lost or misplaced on the way would show up as 0xEE
// bytes or as a difference.
TEST(ClipIntake, UnwrappedAndRewrappedClipGivesTheSameEditUnits) {
    for (auto id : {mxfsynth::PresetId::D10_50_625i25, mxfsynth::PresetId::Mpeg2HD_1080i25,
                    mxfsynth::PresetId::Dv_625i25}) {
        SCOPED_TRACE(mxfsynth::presetName(id));
        const Clip c = makeClip(id, 4, 99);
        const IntakeResult first = runIntake(c.bytes, 5);
        ASSERT_FALSE(first.raised) << first.message;
        // Only D-10 needs a sample width, because its channels have to be packed back into one
        // sound element: (24 + 7) / 8 = 3 bytes per sample. The other formats pass 0.
        const std::uint32_t bps = id == mxfsynth::PresetId::D10_50_625i25 ? (first.record->bits + 7) / 8 : 0;
        const auto again = rewrap(blanked(c), spotsOf(c), first.record->units, bps);
        const IntakeResult second = runIntake(again, 6);
        ASSERT_FALSE(second.raised) << second.message;
        ASSERT_EQ(second.record->units.size(), first.record->units.size());
        EXPECT_TRUE(second.record->units == first.record->units);
    }
}

// Plants known samples in the first eight subframes and checks what the split makes of them. Eight
// slots are written but four channels are expected, so subframes 4 to 7 must not turn up as
// channels of their own.
TEST(ClipIntake, D10SoundIsSplitIntoChannelsFromTheAes3Subframes) {
    Clip c = makeClip(mxfsynth::PresetId::D10_50_625i25, 2);
    // First sample of channel k: the 24-bit value 0x1234k0 in bits 4 to 27 of its subframe.
    for (const auto* cp : packagesOf(c.layout))
        for (const auto& e : cp->elements)
            if (e.kind == mxfsynth::ItemKind::Sound)
                for (std::uint32_t k = 0; k < 8; ++k) {
                    // For k = 3 the sample is 0x123430 and the word 0x01234300, stored low byte
                    // first as 00 43 23 01. Dropping the four low bits again must give the channel
                    // bytes 30 34 12, which the checks below expect.
                    const std::uint32_t word = (0x123400u | (k << 4)) << 4;
                    for (int b = 0; b < 4; ++b)
                        c.bytes[e.klv.valueOffset + 4 + 4 * k + b] = static_cast<std::uint8_t>(word >> (8 * b));
                }
    const IntakeResult r = runIntake(c.bytes, 3);
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_EQ(r.record->type, 5);
    EXPECT_EQ(r.record->bits, 24u);
    for (const Unit& u : r.record->units) {
        ASSERT_EQ(u.channels.size(), 4u);
        for (std::uint32_t k = 0; k < 4; ++k) {
            ASSERT_GE(u.channels[k].size(), 3u);
            EXPECT_EQ(u.channels[k][0], 0x00 | (k << 4));
            EXPECT_EQ(u.channels[k][1], 0x34);
            EXPECT_EQ(u.channels[k][2], 0x12);
            // Channels hold packed 3-byte samples, so any remainder would mean a sample cut in
            // half.
            EXPECT_EQ(u.channels[k].size() % 3, 0u);
        }
    }
}

// Each case breaks one rule in an otherwise good clip and expects the code belonging to that rule.
// The damage goes into the first content package, or, for the KAG case, into a new body partition.
TEST(ClipIntake, RefusalsCarryTheirCodes) {
    using mxfsynth::FileDescription;
    using mxfsynth::PresetId;
    // Returns a reference into the description, so changes made through it end up in the built
    // file. It throws when no partition holds packages, so that a changed preset can't turn a case
    // into one that tests nothing.
    auto firstPackage = [](FileDescription& d) -> mxfsynth::ContentPackage& {
        for (auto& p : d.partitions)
            if (!p.packages.empty()) return p.packages.front();
        throw std::logic_error("no package");
    };
    // n counts sound elements from zero. The decrement sits behind the && and so happens for sound
    // elements alone: with n = 1 the first one lowers it to 0 and the second is returned.
    auto soundOf = [](mxfsynth::ContentPackage& cp, int n) -> mxfsynth::Element& {
        for (auto& e : cp.elements)
            if (e.kind == mxfsynth::ItemKind::Sound && n-- == 0) return e;
        throw std::logic_error("no sound");
    };
    struct Case {
        const char* name;
        PresetId id;
        std::function<void(FileDescription&)> edit;
        std::uint32_t code;
        // Null when the case fixes just the code and leaves the message open.
        const char* text;
    };
    const Case cases[] = {
        {"KAG 256", PresetId::D10_50_625i25,
         [](FileDescription& d) {
             // A body partition of its own, as the header's KAG is judged by the header pack import first.
             mxfsynth::Partition body = d.partitions.front();
             // The copy of the header partition is stripped of metadata and index, so it carries
             // essence and nothing else, and the KAG size is the one thing wrong with it.
             body.kind = mxfsynth::PartitionKind::Body;
             body.headerMetadata = false;
             body.index.clear();
             body.kag = 256;
             // Must come before the header's list is cut to one package, or there would be nothing
             // left to copy. With three frames the header keeps the first package and the body
             // gets the other two.
             body.packages.assign(d.partitions.front().packages.begin() + 1, d.partitions.front().packages.end());
             d.partitions.front().packages.resize(1);
             d.partitions.insert(d.partitions.begin() + 1, body);
         },
         kBadKagSize, "Body KAG_SIZE error."},
        {"second picture", PresetId::D10_50_625i25,
         [&](FileDescription& d) {
             auto& el = firstPackage(d).elements;
             for (std::size_t i = 0; i < el.size(); ++i)
                 if (el[i].kind == mxfsynth::ItemKind::Picture) {
                     const mxfsynth::Element copy = el[i];
                     // The break below is needed: the inserted copy is itself a picture at the
                     // next index, so without it the loop would find it, copy it again and never
                     // end.
                     el.insert(el.begin() + static_cast<std::ptrdiff_t>(i) + 1, copy);
                     break;
                 }
         },
         kRepeatedPicture, nullptr},
        {"channel beyond the count", PresetId::Mpeg2HD_1080i25,
         [&](FileDescription& d) { soundOf(firstPackage(d), 7).key[15] = 8; }, kBadAudioChannel, nullptr},
        {"same channel twice", PresetId::Mpeg2HD_1080i25,
         [&](FileDescription& d) { soundOf(firstPackage(d), 1).key[15] = 0; }, kBadAudioChannel, nullptr},
        {"D-10 sound shorter than its header", PresetId::D10_50_625i25,
         [&](FileDescription& d) { soundOf(firstPackage(d), 0).value.resize(2); }, kBadAudioChannel, nullptr},
        {"edit unit without timecode", PresetId::D10_50_625i25,
         [&](FileDescription& d) {
             auto& el = firstPackage(d).elements;
             // The system pack stands first in its package, and with it goes the timecode of the
             // unit, while picture and sound stay.
             el.erase(el.begin());
         },
         kIncompleteEditUnit, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Clip c = makeClip(k.id, 3, 1, k.edit);
        const IntakeResult r = runIntake(c.bytes, 21);
        // Must stay an ASSERT, since the code and the message mean nothing when no error was
        // raised.
        ASSERT_TRUE(r.raised);
        EXPECT_EQ(r.code, k.code) << r.message;
        if (k.text) {
            EXPECT_EQ(r.message, k.text);
        }
    }

    // A stream without its footer partition closes with the missing-footer code.
    const Clip c = makeClip(PresetId::D10_50_625i25, 3);
    // Cuts exactly at the start of the last partition's pack. The essence before it is complete,
    // so the writes go through and the fault can't show until the close.
    const std::vector<std::uint8_t> cut(c.bytes.begin(),
                                        c.bytes.begin() + static_cast<std::ptrdiff_t>(c.layout.partitions.back().pack.offset));
    const IntakeResult r = runIntake(cut, 4);
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.where, "Close");
    EXPECT_EQ(r.code, kMissingFooter);
    EXPECT_EQ(r.message, "DataSplitter::close() error result=0x9100000B");
}

// The worker analyses the header once the reader has met a Preface in it: damage the kit would only
// report changes nothing, a header without a Preface is never analysed and its sound is refused.
TEST(ClipIntake, TheHeaderIsAnalysedOnceItHoldsAPreface) {
    // Returns a reference into headerSets. A case that adds to that list must not go on using the
    // reference afterwards, as growing the list may move its sets.
    auto preface = [](mxfsynth::FileDescription& d) -> mxfsynth::MetadataSet& {
        for (auto& s : d.headerSets)
            if (s.name == "Preface") return s;
        throw std::logic_error("no Preface");
    };
    struct Case {
        const char* name;
        std::function<void(mxfsynth::FileDescription&)> edit;
        std::uint32_t code;  // 0: the clip is taken
    };
    const Case cases[] = {
        {"as built", [](mxfsynth::FileDescription&) {}, 0},
        {"two Prefaces", [&](mxfsynth::FileDescription& d) { d.headerSets.push_back(preface(d)); }, 0},
        {"Preface without its InstanceUID",
         [&](mxfsynth::FileDescription& d) {
             auto& p = preface(d).properties;
             // 0x3C0A is the local tag of the InstanceUID. remove_if merely moves the properties
             // to keep to the front, and erase then drops the tail.
             p.erase(std::remove_if(p.begin(), p.end(), [](const mxfsynth::Property& x) { return x.tag == 0x3C0A; }),
                     p.end());
         },
         0},
        {"Preface key unknown", [&](mxfsynth::FileDescription& d) { preface(d).key[14] = 0x7F; }, kBadAudioChannel},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Clip c = makeClip(mxfsynth::PresetId::D10_50_625i25, 3, 5, k.edit);
        const IntakeResult r = runIntake(c.bytes, 9);
        // Raised and code must agree: a clip that is taken reports code 0, so the next check holds
        // for both kinds of case.
        EXPECT_EQ(r.raised, k.code != 0) << r.message;
        EXPECT_EQ(r.code, k.code) << r.message;
        if (k.code == 0) {
            EXPECT_EQ(r.record->units.size(), 3u);
        }
    }
}

// The disc layout frames every KLV with a 4-byte BER length (0x83 and three bytes), and so must
// the source, in its body, its header metadata and its footer partition pack.
TEST(ClipIntake, OnlyTheFourByteBerLongFormIsTaken) {
    // Total sizes of the length field, first byte included. 4 is missing because it is the one
    // size that must be accepted. Here the whole file is built with the given size, while the
    // cases below change one KLV at a time.
    for (int berSize : {1, 2, 3, 5, 9}) {
        SCOPED_TRACE(berSize);
        const Clip c = makeClip(mxfsynth::PresetId::Mpeg2HD_1080i25, 4, 3,
                                [&](mxfsynth::FileDescription& d) { d.berSize = berSize; });
        const IntakeResult r = runIntake(c.bytes, 17);
        ASSERT_TRUE(r.raised);
        EXPECT_EQ(r.code, kBadLengthForm) << r.message;
        EXPECT_EQ(r.point, errorpoint::klvLengthForm);
    }

    const Clip c = makeClip(mxfsynth::PresetId::D10_50_625i25, 3);
    // These references stay valid after the temporary list from packagesOf is gone, because its
    // pointers lead into c.layout.
    const mxfsynth::KlvPlace& first = packagesOf(c.layout).front()->elements.front().klv;
    const mxfsynth::KlvPlace& set = c.layout.partitions.front().sets.front().klv;
    const mxfsynth::KlvPlace& footer = c.layout.partitions.back().pack;
    struct Case {
        const char* name;
        std::uint64_t at;  // the key's offset
        std::vector<std::uint8_t> ber;
        // The wording tells where the length was met: the footer partition pack has a message and
        // an error point of its own, while body and header metadata share theirs.
        const char* text;
        util::uuid point;
    };
    const Case cases[] = {
        {"one-byte short form", first.offset, {0x10}, "Body Length not 4-byte BER long-form.", errorpoint::klvLengthForm},
        {"short form in the header metadata", set.offset, {0x10}, "Body Length not 4-byte BER long-form.",
         errorpoint::klvLengthForm},
        {"long form of 2 bytes", first.offset, {0x82, 0, 1}, "Body Length not 4-byte BER long-form.",
         errorpoint::klvLengthForm},
        {"long form of 8 bytes", first.offset, {0x88, 0, 0, 0, 0, 0, 0, 0, 1}, "Body Length not 4-byte BER long-form.",
         errorpoint::klvLengthForm},
        {"indefinite form", first.offset, {0x80}, "Body Length not 4-byte BER long-form.", errorpoint::klvLengthForm},
        {"footer short form", footer.offset, {0x58}, "Footer Length not 4-byte BER long-form.",
         errorpoint::footerLengthForm},
        {"footer long form of 8 bytes", footer.offset, {0x88, 0, 0, 0, 0, 0, 0, 0, 0x58},
         "Footer Length not 4-byte BER long-form.", errorpoint::footerLengthForm},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The bytes behind the forged length stay as they were: the walk must stop at the length.
        std::vector<std::uint8_t> b(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(k.at + 16));
        b.insert(b.end(), k.ber.begin(), k.ber.end());
        // The stream changes its size: {0x10} makes it 3 bytes shorter, the nine bytes starting
        // with 0x88 make it 5 longer. Offsets behind the change no longer match c.layout.
        b.insert(b.end(), c.bytes.begin() + static_cast<std::ptrdiff_t>(k.at + 20), c.bytes.end());
        const IntakeResult r = runIntake(b, 5);
        ASSERT_TRUE(r.raised);
        EXPECT_EQ(r.code, kBadLengthForm) << r.message;
        EXPECT_EQ(r.message, k.text);
        EXPECT_EQ(r.point, k.point);
    }
}

// The writer keeps the latest chunk back, so the end of the file can still be moved within that
// chunk, but not into bytes already handed on nor past what was received.
TEST(ClipIntake, SetFileSizeCutsOnlyTheHeldChunk) {
    const Clip c = makeClip(mxfsynth::PresetId::D10_50_625i25, 2);
    struct Case {
        std::int64_t size;
        bool accepted;
        std::int64_t pushed;  // bytes handed on afterwards
    };
    // Chunks of 1000 and 500 bytes: the second is held back.
    const Case cases[] = {{1500, true, 1500}, {1200, true, 1200}, {1000, true, 1000}, {999, false, 1000},
                          {1501, false, 1000}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        auto record = std::make_shared<EngineRecord>();
        // Declared before the writer, so that the fake engine is in place when the writer is
        // created and is still there when the writer is destroyed.
        FakeEngineScope scope(record);
        auto writer = ClipWriter::create(L"", L"clip", defaultParam());
        std::uint32_t n = 0;
        writer->Write(c.bytes.data(), 1000, &n);
        writer->Write(c.bytes.data() + 1000, 500, &n);
        const ClipWriter& view = *writer;
        // The held chunk doesn't count yet: 1500 bytes were written, 1000 are reported.
        EXPECT_EQ(view.GetFileSize(), 1000);
        if (k.accepted) {
            writer->SetFileSize(k.size);
        } else {
            try {
                writer->SetFileSize(k.size);
                ADD_FAILURE();
            } catch (const NorlWriterException& e) {
                EXPECT_EQ(e.code(), kInvalidFileSize);
                EXPECT_STREQ(e.what(), "invalid fileSize");
            }
            // A refused size keeps the chunk held; the next write releases it.
            writer->Write(c.bytes.data() + 1500, 1, &n);
        }
        EXPECT_EQ(view.GetFileSize(), k.pushed + (k.accepted ? 0 : 500));
        std::int64_t position = -1;
        writer->Seek(0, &position, NORL_SEEK_SET);
        // The seek asks for offset 0 but reports the number of bytes handed on, so the position is
        // that of the stream and not the one requested.
        EXPECT_EQ(position, view.GetFileSize());
    }
}

// Checks when a blocked writer is woken: after kWakeThreshold bytes have been read, or sooner when
// less than that is left to write. The hook plays the reader, so the whole exchange runs in one
// thread and no time passes.
TEST(DataBuffer, BlockedWriterWakesAfterSixteenMebibytesOrTheRest) {
    DataBuffer ring;
    // 20 MiB more than the ring holds. The first kSize bytes go in at once, and the rest takes two
    // waits, one for 16 MiB and one for the remaining 4 MiB.
    std::vector<std::uint8_t> big(DataBuffer::kSize + 20u * 1024 * 1024, 0x5A);
    std::vector<std::uint8_t> sink(DataBuffer::kWakeThreshold);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> waits;  // (time-out, bytes read before the wake)
    ClipWriterTestAccess::setSpaceWait(ring, [&](Util::Event& space, std::uint32_t timeout) {
        std::uint32_t read = 0;
        // lock(0) polls the event without blocking. Each round that finds it unset reads a little
        // more, until the ring itself signals that there is room.
        while (!space.lock(0)) {
            // One byte short of the threshold the writer must still sleep; read in steps up to it.
            const std::uint32_t step = read + 1024 * 1024 <= DataBuffer::kWakeThreshold ? 1024 * 1024 : 1;
            const std::int32_t got = ring.read(sink.data(), step);
            // Returning false reports a time-out. Without this a ring that had run empty and still
            // didn't signal would keep the loop going for ever.
            if (got <= 0) return false;
            read += static_cast<std::uint32_t>(got);
        }
        waits.push_back({timeout, read});
        return true;
    });
    std::uint32_t written = 0;
    EXPECT_TRUE(ring.write(big.data(), static_cast<std::uint32_t>(big.size()), &written, 90000));
    EXPECT_EQ(written, big.size());
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0], std::make_pair(90000u, DataBuffer::kWakeThreshold));
    EXPECT_EQ(waits[1], std::make_pair(90000u, 4u * 1024 * 1024));
    // kSize + 20 MiB were written and 16 + 4 MiB read, so the ring ends up full again.
    EXPECT_EQ(ring.count(), DataBuffer::kSize);
}

TEST(DataBuffer, TimeOutAbortAndEndOfData) {
    DataBuffer ring;
    std::vector<std::uint8_t> full(DataBuffer::kSize + 10, 1);
    std::uint32_t timeoutSeen = 0;
    ClipWriterTestAccess::setSpaceWait(ring, [&](Util::Event&, std::uint32_t ms) {
        timeoutSeen = ms;
        // A hook that returns false stands for a wait that ran out, so the time-out path is
        // reached without waiting 90 seconds.
        return false;
    });
    std::uint32_t written = 0;
    EXPECT_FALSE(ring.write(full.data(), static_cast<std::uint32_t>(full.size()), &written, 90000));
    // A timed-out write still reports what it stored: the ring is full and the last 10 bytes are
    // missing.
    EXPECT_EQ(written, DataBuffer::kSize);
    EXPECT_EQ(timeoutSeen, 90000u);
    ring.abort();
    // After an abort a write reports success but stores nothing. The full ring no longer makes it
    // wait, and the written count is reset to 0.
    EXPECT_TRUE(ring.write(full.data(), 10, &written, 90000));
    EXPECT_EQ(written, 0u);

    DataBuffer ended;
    std::uint8_t b[4] = {1, 2, 3, 4}, out[8];
    ended.write(b, 4, &written, 90000);
    ended.setEndOfData();
    // End of data doesn't discard what is still stored: the first read returns the 4 bytes left
    // although 8 were asked for, and the next returns -1.
    EXPECT_EQ(ended.read(out, 8), 4);
    EXPECT_EQ(ended.read(out, 8), -1);
}

TEST(ClipIntake, AFullRingTimesOutAfterNinetySecondsAndKillsTheEngine) {
    // After the footer the reader meets garbage and ends without error: nothing drains the ring.
    const Clip c = makeClip(mxfsynth::PresetId::D10_50_625i25, 2);
    takeErrorPoint(true);
    auto record = std::make_shared<EngineRecord>();
    FakeEngineScope scope(record);
    auto writer = ClipWriter::create(L"", L"clip", defaultParam());
    std::uint32_t timeoutSeen = 0;
    // Replaces the wait on the writer's own ring. This can be done only after create, because the
    // ring belongs to the writer.
    ClipWriterTestAccess::setSpaceWait(ClipWriterTestAccess::ring(*writer), [&](Util::Event&, std::uint32_t ms) {
        timeoutSeen = ms;
        return false;
    });
    std::uint32_t n = 0;
    writer->Write(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), &n);
    std::vector<std::uint8_t> garbage(8u << 20, 0xA5);
    try {
        // Offers up to 8 x 8 MiB = 64 MiB, which has to be more than the ring holds. Which of the
        // writes fails is left open, because it depends on the ring's size and on the chunk held
        // back.
        for (int i = 0; i < 8; ++i) writer->Write(garbage.data(), static_cast<std::uint32_t>(garbage.size()), &n);
        ADD_FAILURE() << "no time-out";
    } catch (const NorlWriterException& e) {
        EXPECT_EQ(e.code(), kBufferTimeout);
        EXPECT_STREQ(e.what(), "DataBuffer write TIMEOUT");
        EXPECT_EQ(e.errorPoint(), errorpoint::bufferWriteTimeout);
    }
    EXPECT_EQ(timeoutSeen, 90000u);
    // The time-out must also stop the engine, and do so exactly once, even though the writer is
    // still to be destroyed.
    EXPECT_EQ(record->kills, 1);
}

// Three places of failure: the worker can't start, the clip object reports a bad status, or the
// engine throws in the middle of a clip. In each the caller must get a NorlWriterException with a
// code.
TEST(ClipIntake, WorkerFailuresReachTheCallerAsCodes) {
    const Clip c = makeClip(mxfsynth::PresetId::D10_50_625i25, 4);
    {
        // No worker thread: create fails at once instead of waiting for ever.
        auto record = std::make_shared<EngineRecord>();
        FakeEngineScope scope(record, nullptr, true);
        try {
            ClipWriter::create(L"", L"clip", defaultParam());
            ADD_FAILURE();
        } catch (const NorlWriterException& e) {
            EXPECT_EQ(e.code(), kWaitFailed);
        }
    }
    {
        // Any status other than success from good() must end up both in the exception's code and,
        // in hexadecimal, in its text.
        struct BadClip : ClipObject {
            std::uint32_t good() const override { return 0x86000004; }
            std::wstring getTargetId() const override { return L"X"; }
        };
        auto record = std::make_shared<EngineRecord>();
        FakeEngineScope scope(record, std::make_shared<BadClip>());
        try {
            ClipWriter::create(L"", L"clip", defaultParam());
            ADD_FAILURE();
        } catch (const NorlWriterException& e) {
            EXPECT_EQ(e.code(), 0x86000004u);
            EXPECT_STREQ(e.what(), "DataSplitter::init() error result=0x86000004");
            EXPECT_EQ(e.errorPoint(), errorpoint::clipObjectStatus);
        }
    }
    struct Case {
        // Selects what the fake engine throws. The expected results show the mapping: 0 keeps its
        // own code and text, 1 and 3 become the standard exception code with or without text, and
        // 2 becomes the unknown exception code.
        int kind;
        std::uint32_t code;
        const char* text;
        int repair;
    };
    const Case cases[] = {{0, 0x89000042, "engine refused", 2},
                          {1, kStandardException, "engine out of order", 0},
                          {2, kUnknownException, "unknown exception", 0},
                          {3, kStandardException, "", 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        auto record = std::make_shared<EngineRecord>();
        // Units count from zero, so the first one is recorded and the engine throws at the second.
        // That is why exactly one unit is found at the end although the clip has four.
        record->throwAtUnit = 1;
        record->throwKind = k.kind;
        const IntakeResult r = runIntake(c.bytes, 0, 4u << 20, defaultParam(), record);
        ASSERT_TRUE(r.raised);
        EXPECT_EQ(r.code, k.code);
        EXPECT_EQ(r.message, k.text);
        EXPECT_EQ(r.repairStatus, k.repair);
        EXPECT_EQ(record->units.size(), 1u);
    }
}

TEST(ClipIntake, CloseHandsOutAndResetsTheTruncationStatus) {
    const Clip c = makeClip(mxfsynth::PresetId::D10_50_625i25, 2);
    auto record = std::make_shared<EngineRecord>();
    record->truncateAtEnd = NORL_TRUNCATE_DURATION;
    // The engine sets a truncation at the end of the clip and the close returns it. The run after
    // it has no truncation of its own, so its result shows whether the first close also cleared
    // the status.
    EXPECT_EQ(runIntake(c.bytes, 0, 4u << 20, defaultParam(), record).status, NORL_TRUNCATE_DURATION);
    EXPECT_EQ(runIntake(c.bytes).status, NORL_TRUNCATE_NONE);

    // A failed close asks the engine how the clip was repaired.
    auto repaired = std::make_shared<EngineRecord>();
    repaired->repairAnswer = 1;
    // Takes 600 bytes off the end, so the stream breaks off before its footer is complete and the
    // close has to fail.
    const std::vector<std::uint8_t> cut(c.bytes.begin(), c.bytes.end() - 600);
    const IntakeResult r = runIntake(cut, 0, 4u << 20, defaultParam(), repaired);
    EXPECT_EQ(r.code, kMissingFooter);
    EXPECT_EQ(r.repairStatus, 1);

    // A truncation left by a clip whose close failed is not handed to the next clip.
    setTruncateStatus(NORL_TRUNCATE_DURATION);
    EXPECT_TRUE(runIntake(cut).raised);
    EXPECT_EQ(runIntake(c.bytes).status, NORL_TRUNCATE_NONE);
}

namespace {

// A 16-byte item key in which byte 8 carries the kind. The test below uses 0x10 to open the
// stream, 0x11 for side data and 0x12 for a piece of the clip.
std::vector<std::uint8_t> wrapKey(std::uint8_t kind) {
    return {0x06, 0x0E, 0x2B, 0x3E, 0x01, 0x01, 0x01, 0x1F, kind, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00};
}

// Writes key, long-form length and value. With n = 300 and four length bytes the length reads 84
// 00 00 01 2C. The caller must choose berBytes large enough for n, as higher bits are dropped
// without notice.
void appendItem(std::vector<std::uint8_t>& out, std::uint8_t kind, const std::uint8_t* v, std::size_t n,
                int berBytes = 4) {
    const auto k = wrapKey(kind);
    out.insert(out.end(), k.begin(), k.end());
    out.push_back(static_cast<std::uint8_t>(0x80 | berBytes));
    // Most significant byte first. The ninth byte is written as plain zero because shifting a
    // 64-bit value by 64 is undefined.
    for (int i = berBytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(i < 8 ? (n >> (8 * i)) : 0));
    out.insert(out.end(), v, v + n);
}

}  // namespace

// Cuts a clip into wrapped pieces with side data in between and expects the same units as from the
// bare clip. The wrapper may use several length forms, unlike the KLVs of the clip inside it.
TEST(ClipIntake, WrappedStreamIsUnwrappedAndItsSideDataKept) {
    const Clip c = makeClip(mxfsynth::PresetId::D10_50_625i25, 3);
    std::vector<std::uint8_t> w = wrapKey(0x10);
    w.push_back(0x00);
    const std::uint8_t side[100] = {1, 2, 3};
    appendItem(w, 0x11, side, sizeof side);
    const std::size_t third = c.bytes.size() / 3;
    // A cut at a third of the file pays no heed to KLV borders, so the reader must join the pieces
    // into one stream. A 3-byte length limits this piece to less than 16 MiB.
    appendItem(w, 0x12, c.bytes.data(), third, 3);
    appendItem(w, 0x12, c.bytes.data(), 0);  // an empty item is stepped over
    appendItem(w, 0x11, side, 10, 9);
    appendItem(w, 0x12, c.bytes.data() + third, c.bytes.size() - third, 8);
    const IntakeResult plain = runIntake(c.bytes, 0);
    const IntakeResult wrapped = runIntake(w, 17);
    ASSERT_FALSE(wrapped.raised) << wrapped.message;
    EXPECT_TRUE(wrapped.record->units == plain.record->units);
    // Keys, lengths and side data of the wrapper don't count as accepted bytes; the two pieces
    // together make up the clip's size.
    EXPECT_EQ(wrapped.accepted, static_cast<std::int64_t>(c.bytes.size()));

    struct Case {
        const char* name;
        std::vector<std::uint8_t> tail;
        std::uint32_t code;
    };
    std::vector<std::uint8_t> unknown = wrapKey(0x13);
    unknown.push_back(0);
    std::vector<std::uint8_t> wide = wrapKey(0x12);
    // Nine length bytes with a leading 1 give 2^64 + 1. A reader that kept just the low bits would
    // take this for a length of 1. Nine bytes as such are fine, as the side item above shows with
    // a leading zero.
    wide.insert(wide.end(), {0x89, 0x01, 0, 0, 0, 0, 0, 0, 0, 1});
    std::vector<std::uint8_t> hugeSide = wrapKey(0x11);
    // 0xFFFFFFFF still fits into 32 bits, so it is refused for its size as a side item and not for
    // the form of its length.
    hugeSide.insert(hugeSide.end(), {0x84, 0xFF, 0xFF, 0xFF, 0xFF});
    const Case bad[] = {{"unknown key", unknown, kUnknownWrappedKey},
                        {"length beyond 32 bits", wide, kBadLengthForm},
                        {"side item larger than any copy", hugeSide, kBadLengthForm}};
    for (const Case& k : bad) {
        SCOPED_TRACE(k.name);
        // Each stream opens with a valid start item, so the error comes from the tail and not from
        // a missing opening.
        std::vector<std::uint8_t> s = wrapKey(0x10);
        s.push_back(0);
        s.insert(s.end(), k.tail.begin(), k.tail.end());
        const IntakeResult r = runIntake(s, 0);
        EXPECT_TRUE(r.raised);
        EXPECT_EQ(r.code, k.code) << r.message;
    }
}

// Covers the life of one edit unit: not yet ready, filled, ready, then end. Failures at this level
// are thrown as bare 32-bit codes, which is why the handlers catch an integer.
TEST(DataSource2, EditUnitFlagsAndElementChecks) {
    DataSource2 s;
    EXPECT_EQ(s.nextEditUnit(), TRUVSource2::kNotYet);
    s.setChannelCount(2);
    const std::uint8_t b[4] = {1, 2, 3, 4};
    s.setPicture(b, 4);
    // One picture per unit. The second is refused until the unit has been fetched, after which a
    // picture is accepted again further down.
    EXPECT_THROW(s.setPicture(b, 4), std::uint32_t);
    s.setAudioElement(b, 2, 1);
    try {
        s.setAudioElement(b, 2, 1);
        ADD_FAILURE();
    } catch (std::uint32_t code) {
        EXPECT_EQ(code, kBadAudioChannel);
    }
    // Channel numbers start at 1 here, unlike the element numbers in the file. With two channels
    // set, 0 and 3 are the nearest values outside the range.
    for (std::uint32_t bad : {0u, 3u}) {
        EXPECT_THROW(s.setAudioElement(b, 2, bad), std::uint32_t);
        EXPECT_THROW(s.allocAudioChannel(4, bad), std::uint32_t);
        EXPECT_THROW(s.markAudioChannel(bad), std::uint32_t);
    }
    // Three bytes are allocated and four written from offset 2 on, so a single byte fits: index 2
    // receives the first source byte, 1, and the other three are dropped.
    s.allocAudioChannel(3, 2);
    s.writeAudioChannel(2, b, 4, 2);  // kept inside the buffer
    EXPECT_EQ(s.getAudio(2)->data()[2], 1);
    s.setReady();
    EXPECT_EQ(s.nextEditUnit(), TRUVSource2::kReady);
    s.setPicture(b, 4);  // a new unit takes a picture again
    s.setEnd();
    EXPECT_EQ(s.nextEditUnit(), TRUVSource2::kEnd);
    EXPECT_THROW(s.setChannelCount(9), std::uint32_t);
    // A side buffer is handed out once it is full. Two of its three bytes leave it waiting, and
    // the next four fill it, still giving one buffer.
    s.newSideBuffer(3);
    s.appendSideData(b, 2);
    EXPECT_TRUE(s.takeSideBuffers().empty());
    s.appendSideData(b, 4);
    EXPECT_EQ(s.takeSideBuffers().size(), 1u);
}

// Elements that lie in the ring stay there while their buffers live; others are copied, and a
// channel made to be written into takes writes again after a kept one.
TEST(DataSource2, KeepsWhatLiesInTheRingAndCopiesTheRest) {
    auto ring = std::make_shared<DataBuffer>();
    std::vector<std::uint8_t> bytes(20000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    std::uint32_t written = 0;
    ASSERT_TRUE(ring->write(bytes.data(), 20000, &written, 90000));
    const std::uint8_t* at = nullptr;
    // view hands out a pointer into the ring without copying or consuming. The addresses compared
    // below mean something only because the 20000 bytes lie in one piece.
    ASSERT_EQ(ring->view(at, 20000), 20000);
    DataSource2 s;
    s.setLender(ring);
    s.setChannelCount(1);
    s.setPicture(at, 12000);
    s.setAudioElement(at + 12000, 8000, 1);
    const std::uint8_t outside[4] = {9, 8, 7, 6};
    s.setCompoundElement(outside, 4);
    // Equal addresses prove that nothing was copied. The compound element came from outside the
    // ring, so its address must differ while its contents agree.
    EXPECT_EQ(s.getPicture()->data(), at);
    EXPECT_EQ(s.getAudio(1)->data(), at + 12000);
    EXPECT_NE(s.getCompoundElement()->data(), outside);
    EXPECT_EQ(s.getCompoundElement()->data()[3], 6);
    ring->release();
    // The reader has given up its view, but picture and sound (12000 + 8000 bytes) still keep
    // those bytes from being overwritten.
    EXPECT_EQ(ring->heldByKept(), 20000u);

    s.allocAudioChannel(4, 1);
    s.writeAudioChannel(0, outside, 4, 1);
    EXPECT_EQ(s.getAudio(1)->data()[0], 9);
    EXPECT_EQ(ring->heldByKept(), 20000u);  // the picture holds the ring from its first byte
    s.setReady();
    ASSERT_EQ(s.nextEditUnit(), TRUVSource2::kReady);
    // The fetched unit's picture gives way to one from outside the ring. With it goes the last
    // buffer that kept ring memory, so nothing is held any more.
    s.setPicture(outside, 4);
    EXPECT_EQ(ring->heldByKept(), 0u);
}

namespace {

// The clip writer's own codes a refused stream may end with.
bool isIntakeCode(std::uint32_t code) {
    // The list is deliberately closed. A code missing from it, such as kBufferTimeout, fails the
    // caller even though the stream was refused.
    switch (code) {
    case kWaitFailed: case kIncompleteEditUnit: case kHeaderAnalysisFailed: case kStandardException:
    case kUnknownException: case kBadLengthForm: case kMissingFooter: case kFooterAnalysisFailed:
    case kHeaderPackFailed: case kBadKagSize: case kRepeatedPicture: case kBadAudioChannel: return true;
    default: return false;
    }
}

}  // namespace

TEST(ClipIntake, HostileStreamsEndWithCodes) {
    // A fixed seed keeps the junk the same on each run. The sizes include an empty stream, which
    // must be refused as well.
    std::mt19937 rng(2024);
    for (std::size_t size : {0u, 16u, 511u, 512u, 4096u, 300000u}) {
        std::vector<std::uint8_t> junk(size);
        for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
        const IntakeResult r = runIntake(junk, 3);
        EXPECT_TRUE(r.raised) << size;
        EXPECT_TRUE(isIntakeCode(r.code)) << size << ": " << r.message;
    }

    // Cut at every partition pack, inside it and one byte short of the end.
    const Clip c = makeClip(mxfsynth::PresetId::Mpeg2HD_1080i25, 3, 5, [](mxfsynth::FileDescription& d) {
        (void)d;
    });
    std::vector<std::size_t> cuts = {c.bytes.size() - 1};
    // Three cuts per partition: before its pack, inside it, and right behind it. For the first
    // partition the earliest cut is at 0 and gives an empty stream.
    for (const auto& p : c.layout.partitions) cuts.insert(cuts.end(), {p.pack.offset, p.pack.offset + 30, p.pack.end()});
    for (const auto* cp : packagesOf(c.layout)) cuts.push_back(cp->offset + cp->size / 2);
    for (std::size_t cut : cuts) {
        const std::vector<std::uint8_t> part(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        const IntakeResult r = runIntake(part, 9);
        // A shortened stream isn't bound to be refused here; the rule is that a refusal carries
        // one of the known codes.
        if (r.raised) {
            EXPECT_TRUE(isIntakeCode(r.code)) << cut << ": " << r.message;
        }
    }

    // Forged lengths: a header byte count beyond any copy, a footer header byte count beyond the
    // stream, a KLV length of 16 MiB - 1 that runs past the end.
    auto forged = [&](std::uint64_t at, std::vector<std::uint8_t> bytes) {
        // Patches a fresh copy, so the changes don't add up. Overwriting in place keeps the size
        // and so the layout's offsets; the patch has to fit inside the clip.
        std::vector<std::uint8_t> b = c.bytes;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    const auto& header = c.layout.partitions.front().pack;
    const auto& footer = c.layout.partitions.back().pack;
    // The header byte count is an 8-byte big-endian field at offset 32 of the pack's value, after
    // 2 + 2 + 4 + 8 + 8 + 8 bytes. Writing at 36 sets its low half to 0x7FFFFFFF, just under 2
    // GiB.
    const IntakeResult hb = runIntake(forged(header.valueOffset + 36, {0x7F, 0xFF, 0xFF, 0xFF}), 2);
    EXPECT_EQ(hb.code, kHeaderPackFailed) << hb.message;
    const IntakeResult fb = runIntake(forged(footer.valueOffset + 36, {0x7F, 0xFF, 0xFF, 0xFF}), 2);
    EXPECT_TRUE(fb.raised);
    EXPECT_EQ(fb.code, kFooterAnalysisFailed) << fb.message;
    const auto* first = packagesOf(c.layout).front();
    // Offset 17 skips the 16 key bytes and the 0x83, so the length form stays valid and its value
    // alone becomes 0xFFFFFF.
    const IntakeResult kl = runIntake(forged(first->elements.back().klv.offset + 17, {0xFF, 0xFF, 0xFF}), 2);
    EXPECT_TRUE(kl.raised);
    EXPECT_TRUE(isIntakeCode(kl.code)) << kl.message;
}

namespace {

// Reads in binary mode, since a newline conversion would corrupt the clip. Callers check for an
// empty result before they use it.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return vdntest::restOfBytes<std::vector<std::uint8_t>>(in);
}

}  // namespace

// Clips from other writers: each gives edit units or one of the intake's codes, as listed here.
TEST(ClipIntake, FfmpegClipsGiveEditUnitsOrACode) {
    struct Recipe {
        const char* name;
        const char* args;
        std::uint32_t code;  // 0: edit units expected
    };
    // ffmpeg writes some KLVs of both files with other BER forms than the 4-byte long form.
    const Recipe recipes[] = {
        {"d10",
         "-map 0:v -map 1:a -vf scale=720:608,setsar=1 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M "
         "-maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -qmin 1 -qmax 3 "
         "-g 1 -flags:v +ildct+ilme+low_delay+bitexact -dc 10 -ps 1 -top 1 -threads 2 -c:a pcm_s16le -ar 48000 "
         "-f mxf_d10",
         kBadLengthForm},
        {"mpeg2_422",
         "-map 0:v -map 1:a -c:v mpeg2video -pix_fmt yuv422p -b:v 20M -g 12 -bf 2 -threads 1 -flags:v +bitexact "
         "-c:a pcm_s24le -ar 48000 -f mxf",
         kBadLengthForm},
    };
    TempDir dir("intake_ffmpeg");
    for (const Recipe& k : recipes) {
        SCOPED_TRACE(k.name);
        const std::string file = dir.path + "/" + k.name + ".mxf";
        // Makes 0.48 s of test picture and tone. At 25 frames per second that is 12 frames, the
        // number of edit units expected from a clip that is taken. Error output is joined to the
        // log so a failed run can explain itself.
        const std::string make =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i "
            "sine=frequency=1000:sample_rate=48000 -t 0.48 -fflags +bitexact " +
            std::string(k.args) + " '" + file + "' 2>&1";
        const std::string log = vdntest::commandOutput(make);
        const auto bytes = readFile(file);
        ASSERT_FALSE(bytes.empty()) << make << "\n" << log;
        const IntakeResult r = runIntake(bytes, 13);
        std::printf("[ intake ] %s: %zu edit units, %s\n", k.name, r.record->units.size(),
                    r.raised ? r.message.c_str() : "closed");
        // The code has three meanings: 0 demands a clean run with 12 units, 0xFFFFFFFF allows
        // either outcome but checks the code if there is one, and any other value must match
        // exactly.
        if (k.code == 0) {
            EXPECT_FALSE(r.raised) << r.message;
            EXPECT_EQ(r.record->units.size(), 12u);
        } else if (k.code != 0xFFFFFFFF) {
            EXPECT_EQ(r.code, k.code) << r.message;
        } else if (r.raised) {
            EXPECT_TRUE(isIntakeCode(r.code)) << r.message;
        }
    }
}

TEST(ClipIntake, ExternalSamplesGiveEditUnitsOrACode) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    for (const char* name : {"rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf", "op1a_avci100_1080i25_4xmono24.mxf",
                             "d10_50mbps_625i25_4ch24.mxf"}) {
        SCOPED_TRACE(name);
        const auto bytes = readFile(vdntest::externalSample(name));
        ASSERT_FALSE(bytes.empty());
        const IntakeResult r = runIntake(bytes, 31);
        std::printf("[ intake ] %s: %zu edit units, %s\n", name, r.record->units.size(),
                    r.raised ? r.message.c_str() : "closed");
        // These clips may be taken or refused. The test fails only on an empty file or on an error
        // with a code outside the intake's list.
        if (r.raised) {
            EXPECT_TRUE(isIntakeCode(r.code)) << r.message;
        }
    }
}

TEST(DataSource2, FillFromHeaderFollowsTheLabelTableAndTheAudioFallback) {
    auto work = std::make_unique<_MehfInfo>();
    // Starts from a record that names no container and no sound, so each block below sees just
    // what was set by hand. The cast to void* is for writing raw bytes over a class type.
    std::memset(static_cast<void*>(work.get()), 0, sizeof(_MehfInfo));
    work->common.fps = 2;
    work->common.aspect = 3;
    MxfPartRec& rec = work->imp.header;
    // Stores a descriptor value as found in the file, most significant byte first: 24 becomes 00
    // 00 00 18. As the checks below show, 199 supplies the channel count and 200 the bits per
    // sample.
    auto setAes = [&](std::int32_t id, std::uint32_t value) {
        auto& cap = rec.aes.item[0][mxfSoundItemIndex(id, true)];
        cap.found = 1;
        for (int i = 0; i < 4; ++i) cap.v[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    };
    setAes(199, 2);
    setAes(200, 24);
    {
        // No container of the table: the fill stops after the frame rate.
        DataSource2 s;
        s.fillFromHeader(*work);
        const auto& v = s.getMasterMetadata().valid();
        EXPECT_EQ(v.fps, 1);
        EXPECT_EQ(v.type, 0);
        EXPECT_EQ(v.aspectRatio, 0);
        EXPECT_EQ(v.chNum, 0);
        EXPECT_EQ(v.startTimecode, 0);
    }
    // One D-10 50 Mb/s 625 container in the batch: count 1, size 16, the label.
    const std::uint8_t batch[24] = {0, 0, 0, 1, 0, 0, 0, 16, 0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01,
                                    0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x01, 0x01};
    std::memcpy(rec.ecBatch, batch, sizeof batch);
    // 24 bytes: an 8-byte batch head plus one 16-byte label.
    rec.ecBatchLen = sizeof batch;
    {
        DataSource2 s;
        s.fillFromHeader(*work);
        auto& m = s.getMasterMetadata();
        EXPECT_EQ(m.getType(), 5);
        // The record's frame rate code 2 comes out as 1 and its aspect code 3 as a numerator of
        // 16, so both are translated and not passed through.
        EXPECT_EQ(m.getFps(), 1);
        EXPECT_EQ(m.getAspectRatio().numerator, 16);
        EXPECT_EQ(m.getChNum(), 2u);  // from the descriptor, as the work record names no channels
        EXPECT_EQ(m.getQuantizationBits(), 24u);
        EXPECT_EQ(m.valid().startTimecode, 1);
    }
    // A channel count of zero is treated as none at all. The label is still recognised, but
    // neither channels nor start timecode are marked valid.
    setAes(199, 0);
    {
        DataSource2 s;
        s.fillFromHeader(*work);
        EXPECT_EQ(s.getMasterMetadata().valid().chNum, 0);
        EXPECT_EQ(s.getMasterMetadata().valid().startTimecode, 0);
    }
    // A batch that claims more labels than it holds is read only as far as it goes.
    rec.ecBatch[3] = 200;
    // The head claims 200 labels, or 3200 bytes, while the stated length leaves room for (200 - 8)
    // / 16 = 12. The first is still the D-10 label, so the type must come out as before.
    rec.ecBatchLen = 200;
    DataSource2 s;
    s.fillFromHeader(*work);
    EXPECT_EQ(s.getMasterMetadata().getType(), 5);
}
