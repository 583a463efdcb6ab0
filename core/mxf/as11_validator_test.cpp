// The AS-11 rules on header metadata built set by set through the kit's factory: a clean UK DPP
// HD delivery (mode 10) and a clean UHD delivery (mode 12), each changed one way per row; the
// AVC VUI rules; and the chain, which runs the rules only in modes 10 and 12.
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <sstream>
#include <set>
#include <string>
#include <vector>
#include "core/api/message_ids.h"
#include "core/mxf/as11_validator.h"
#include "core/mxf/mxf_file_validator.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "platform/truv/src/model/test_header_builder.h"

namespace velk {
namespace veridane {
namespace {

using namespace truv::testing;
using truv::ClassId;
using truv::PropertyId;

// The three data definition labels tell the track kinds apart. The timecode label goes on sequence
// 20 and component 21, the sound label on sequences 31 to 34, and the DM label on the DM
// sequences, their segments and the filler that one row adds.
const char* const kTimecodeDD = "06.0e.2b.34.04.01.01.01.01.03.02.01.01.00.00.00";
const char* const kSoundDD = "06.0e.2b.34.04.01.01.01.01.03.02.02.02.00.00.00";
const char* const kDMDD = "06.0e.2b.34.04.01.01.01.01.03.02.01.10.00.00.00";
// Key of the Preface property that the UHD model stores among the dark items of set 1, by raw key
// instead of a PropertyId. The row that clears those items expects the missing
// SpecificationIdentifiers finding.
const char* const kSpecIds = "06.0e.2b.34.01.01.01.01.0d.01.08.01.01.01.00.00";

// One byte per character with no terminator, for the values that are not UTF-16 here: the spoken
// language tags and the XML payload.
Bytes ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }
// The year takes two bytes, high byte first: 2026 is 0x07EA, so 0x07 then 0xEA. Month and day
// count from 1, unlike the month in std::tm. The last byte, the fraction of a second, stays 0.
Bytes timestampBytes(int year, int month, int day, int hour, int minute, int second) {
    return Bytes{std::uint8_t(year >> 8), std::uint8_t(year), std::uint8_t(month), std::uint8_t(day),
                 std::uint8_t(hour),      std::uint8_t(minute), std::uint8_t(second), 0};
}

// Payload of the clean UHD delivery, so it has to pass the schema validation without a finding.
// The "programme XML invalid" row keeps the same root element and namespace but leaves out the
// three children.
const char* const kProgrammeXml =
    "<Programmes_DM xmlns=\"http://veridane.example/as11/as/block/DM_Programmes/\">"
    "<SeriesTitle>S</SeriesTitle><ProgrammeTitle>P</ProgrammeTitle><EpisodeTitleNumber>1</EpisodeTitleNumber>"
    "</Programmes_DM>";

// A model as sets; rows change it before it is fed.
struct Model {
    // Ids must stay unique, because set() returns the first match and a second set with the same
    // id could not be changed through put() or drop().
    std::vector<SetSpec> sets;

    // Throws on an unknown id, so a row with a mistyped id stops the test instead of checking an
    // unchanged model. The reference points into the vector and is invalid once a set is added;
    // put() and drop() look the set up anew on each call.
    SetSpec& set(std::uint8_t id) {
        for (auto& s : sets)
            if (s.id == id) return s;
        throw std::runtime_error("no set " + std::to_string(id));
    }
    // Replaces the value where the property stands, or appends the property if the set lacks it,
    // so it never creates a second entry. An empty value keeps the property with zero length,
    // which is a different case from drop().
    void put(std::uint8_t id, PropertyId property, Bytes value) {
        auto& props = set(id).properties;
        for (auto& p : props)
            if (p.first == property) {
                p.second = std::move(value);
                return;
            }
        props.emplace_back(property, std::move(value));
    }
    // Takes the property out of the set altogether. A property that is not there is no error, but
    // an unknown set id still throws in set().
    void drop(std::uint8_t id, PropertyId property) {
        auto& props = set(id).properties;
        props.erase(std::remove_if(props.begin(), props.end(), [&](const auto& p) { return p.first == property; }),
                    props.end());
    }
    void remove(std::uint8_t id) {
        sets.erase(std::remove_if(sets.begin(), sets.end(), [&](const SetSpec& s) { return s.id == id; }), sets.end());
    }
};

// Set ids: 1 Preface, 2 storage, 3 material, 4 source, 5 multiple descriptor, 6 picture, 7 sound,
// 8 AVC sub-descriptor, 10-14 timecode and sound tracks, 15-17 DM tracks, 70-72 MCA labels,
// 80-82 text-based DM.
Model deliveryModel(bool uhd) {
    Model m;
    // Appends a set with its listed properties. References are written as ids, so a set may point
    // to one that is added further down, as the Preface does with storage 2.
    auto add = [&](ClassId cls, std::uint8_t id, std::vector<std::pair<PropertyId, Bytes>> props) {
        m.sets.push_back({cls, id, std::move(props), {}, {}});
    };
    // 0x0103 is the 259 of the row names; the rows called "version 258" write 0x0102 and expect
    // the version finding.
    add(ClassId::Preface, 1, {{PropertyId::Version, be(0x0103, 2)}, {PropertyId::ContentStorageRef, uid(2)}});
    if (uhd)
        m.set(1).dark.emplace_back(truv::keyFromString(kSpecIds),
                                   batch({label("06.0e.2b.34.04.01.01.01.0d.01.08.01.03.01.00.00"),
                                          label("06.0e.2b.34.04.01.01.01.0d.01.08.01.03.02.00.00")},
                                         16));
    add(ClassId::ContentStorage, 2, {{PropertyId::Packages, refs({3, 4})}});
    // Rows take a track away by rewriting this list without its id. The track's sets stay in the
    // model, but the package no longer refers to them: without 17, framework 52 is still there and
    // the segmentation counts as missing.
    add(ClassId::MaterialPackage, 3,
        {{PropertyId::PackageUID, umid(3)}, {PropertyId::Tracks, refs({10, 11, 12, 13, 14, 15, 16, 17})}});
    add(ClassId::SourcePackage, 4, {{PropertyId::PackageUID, umid(4)}, {PropertyId::DescriptorRef, uid(5)}});
    // One rate serves the descriptors and the timeline tracks. The durations are 250 edit units in
    // both models, so they last 10 seconds at 25 and 5 seconds at 50.
    const auto rate = uhd ? rational(50, 1) : rational(25, 1);
    // There is a single sound descriptor beside four sound tracks. The audio track count comes
    // from the material package: the "three sound tracks" row shortens just that package's track
    // list and gets the count findings.
    add(ClassId::MultipleDescriptor, 5,
        {{PropertyId::SampleRate, rate}, {PropertyId::ContainerDuration, be(250, 8)}, {PropertyId::FileDescriptors, refs({6, 7})}});
    if (uhd) {
        // The UHD picture carries no ActiveFormatDescriptor, which mode 12 reports as unexpected
        // when present, while mode 10 reports it when missing. ColorPrimaries is needed here; the
        // UK DPP picture below does without it and stays free of findings.
        add(ClassId::CDCIPictureDescriptor, 6,
            {{PropertyId::SampleRate, rate},
             {PropertyId::ContainerDuration, be(250, 8)},
             {PropertyId::FrameLayout, be(0, 1)},
             {PropertyId::DisplayWidth, be(3840, 4)},
             {PropertyId::DisplayHeight, be(2160, 4)},
             {PropertyId::CaptureGamma, label("06.0e.2b.34.04.01.01.0d.04.01.01.01.01.0b.00.00")},
             {PropertyId::ColorPrimaries, label("06.0e.2b.34.04.01.01.0d.04.01.01.01.03.04.00.00")},
             {PropertyId::CodingEquations, label("06.0e.2b.34.04.01.01.0d.04.01.01.01.02.06.00.00")},
             {PropertyId::ComponentDepth, be(10, 4)},
             {PropertyId::HorizontalSubsampling, be(2, 4)},
             {PropertyId::VerticalSubsampling, be(1, 4)},
             {PropertyId::SubDescriptors, refs({8})}});
        add(ClassId::AVCVideoSubDescriptor, 8, {{PropertyId::AVCProfile, be(122, 1)}});
    } else {
        // With FrameLayout 1 the height is that of one field, so 1080 lines are written as 540. A
        // row that writes 1080 here gets the height finding.
        add(ClassId::CDCIPictureDescriptor, 6,
            {{PropertyId::SampleRate, rate},
             {PropertyId::ContainerDuration, be(250, 8)},
             {PropertyId::FrameLayout, be(1, 1)},
             {PropertyId::DisplayWidth, be(1920, 4)},
             {PropertyId::DisplayHeight, be(540, 4)},
             {PropertyId::ActiveFormatDescriptor, be(0x50, 1)},
             {PropertyId::PictureEssenceCoding, label("06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.31.01")},
             {PropertyId::ComponentDepth, be(10, 4)},
             {PropertyId::HorizontalSubsampling, be(2, 4)},
             {PropertyId::VerticalSubsampling, be(1, 4)}});
    }
    add(ClassId::WaveAudioDescriptor, 7,
        {{PropertyId::SampleRate, rate},
         {PropertyId::ContainerDuration, be(250, 8)},
         {PropertyId::AudioSamplingRate, rational(48000, 1)},
         {PropertyId::ChannelCount, be(1, 4)},
         {PropertyId::QuantizationBits, be(24, 4)}});
    if (uhd) {
        // The labels are joined by link ids, not by set ids: channel 70 points to 0x91, the link
        // id of soundfield group 71, which points to 0x92, the link id of group 72. The spoken
        // language belongs on 71 and the channel id on 70; rows that move them expect findings.
        // The link from 71 to 72 is a batch because a soundfield group may name several groups.
        m.put(7, PropertyId::SubDescriptors, refs({70, 71, 72}));
        add(ClassId::AudioChannelLabelSubDescriptor, 70,
            {{PropertyId::MCALinkID, uid(0x90)},
             {PropertyId::MCATagName, utf16("Left")},
             {PropertyId::MCAChannelID, be(1, 4)},
             {PropertyId::SoundfieldGroupLinkID, uid(0x91)}});
        add(ClassId::SoundfieldGroupLabelSubDescriptor, 71,
            {{PropertyId::MCALinkID, uid(0x91)},
             {PropertyId::MCATagName, utf16("Mono")},
             {PropertyId::RFC5646SpokenLanguage, ascii("en")},
             {PropertyId::GroupOfSoundfieldGroupsLinkID, batch({uid(0x92)}, 16)}});
        add(ClassId::GroupOfSoundfieldGroupsLabelSubDescriptor, 72,
            {{PropertyId::MCALinkID, uid(0x92)}, {PropertyId::MCATagName, utf16("Main Programme")}});
    }

    // Timecode 10:00:00:00 and four sound tracks.
    add(ClassId::TimelineTrack, 10, {{PropertyId::EditRate, rate}, {PropertyId::SegmentRef, uid(20)}});
    add(ClassId::Sequence, 20, {{PropertyId::DataDefinition, label(kTimecodeDD)}, {PropertyId::StructuralComponents, refs({21})}});
    // Ten hours in frames: 10 * 3600 * 25 = 900000 and 10 * 3600 * 50 = 1800000. It has to change
    // together with the timecode base below, or the count no longer means 10:00:00:00.
    const std::uint64_t start = uhd ? 1800000 : 900000;
    add(ClassId::TimecodeComponent, 21,
        {{PropertyId::DataDefinition, label(kTimecodeDD)},
         {PropertyId::RoundedTimecodeBase, be(uhd ? 50 : 25, 2)},
         {PropertyId::StartTimecode, be(start, 8)},
         {PropertyId::DropFrame, be(0, 1)}});
    // Tracks 11 to 14 get sequences 31 to 34. These have no components: the sound data definition
    // is enough for the track to be counted, as the clean models show.
    for (std::uint8_t t = 11; t <= 14; ++t) {
        add(ClassId::TimelineTrack, t, {{PropertyId::EditRate, rate}, {PropertyId::SegmentRef, uid(t + 20)}});
        add(ClassId::Sequence, std::uint8_t(t + 20), {{PropertyId::DataDefinition, label(kSoundDD)}});
    }
    // Builds the chain track, sequence, segment, framework. The sequence id is track + 25 and the
    // segment id track + 30, so track 17 gives 42 and 47, the ids that the filler and duration
    // rows use. A new DM track has to keep clear of ids already taken by this arithmetic.
    auto dmTrack = [&](std::uint8_t track, std::uint8_t framework, ClassId cls, bool timeline,
                       std::vector<std::pair<PropertyId, Bytes>> props) {
        const auto seq = std::uint8_t(track + 25), segment = std::uint8_t(track + 30);
        add(timeline ? ClassId::TimelineTrack : ClassId::StaticTrack, track,
            timeline ? std::vector<std::pair<PropertyId, Bytes>>{{PropertyId::EditRate, rate}, {PropertyId::SegmentRef, uid(seq)}}
                     : std::vector<std::pair<PropertyId, Bytes>>{{PropertyId::SegmentRef, uid(seq)}});
        add(ClassId::Sequence, seq, {{PropertyId::DataDefinition, label(kDMDD)}, {PropertyId::StructuralComponents, refs({segment})}});
        std::vector<std::pair<PropertyId, Bytes>> segProps{{PropertyId::DataDefinition, label(kDMDD)},
                                                           {PropertyId::DMFrameworkRef, uid(framework)}};
        // A static track has no edit rate and its segment no duration. On the timeline track the
        // duration is the length of the part, which the rules add up.
        if (timeline) segProps.emplace_back(PropertyId::Duration, be(250, 8));
        add(ClassId::DMSegment, segment, segProps);
        add(cls, framework, std::move(props));
    };
    if (uhd) {
        // The text-based framework takes the place of the core and UK DPP frameworks in the UHD
        // model. It holds no text itself but refers to object 81, which carries the scheme id, the
        // media type and the XML.
        dmTrack(15, 80, ClassId::TextBasedDMFramework, false, {{PropertyId::TextBasedObjectRef, uid(81)}});
        add(ClassId::UTF8TextBasedSet, 81,
            {{PropertyId::TextBasedMetadataPayloadSchemeID, label("06.0e.2b.34.04.01.01.01.0d.01.08.01.04.01.00.00")},
             {PropertyId::TextMIMEMediaType, utf16("application/xml")},
             {PropertyId::UTF8TextData, ascii(kProgrammeXml)}});
    } else {
        // These values depend on each other and on other sets: layout 3 goes with four sound
        // tracks and with a secondary language of "zxx" in framework 51. Changing one alone brings
        // a finding, as the rows for layout 52 and for "fra" show.
        dmTrack(15, 50, ClassId::AS11CoreFramework, false,
                {{PropertyId::SeriesTitle, utf16("Series")},
                 {PropertyId::ProgrammeTitle, utf16("Programme")},
                 {PropertyId::EpisodeTitleNumber, utf16("Episode 1")},
                 {PropertyId::ShimName, utf16("UK DPP HD")},
                 {PropertyId::ShimVersion, be(0x0101, 2)},
                 {PropertyId::AudioTrackLayout, be(3, 1)},
                 {PropertyId::PrimaryAudioLanguage, utf16("eng")}});
        // LineUpStart and IdentClockStart count edit units from the start timecode, so they are
        // negative here; the cast keeps the two's complement bits for the eight bytes.
        // TotalProgrammeDuration equals the one segment's 250. PSEPass 2 needs no PSE manufacturer
        // or version and SigningPresent 1 needs no sign language, so neither property is set.
        dmTrack(16, 51, ClassId::AS11UKDPPFramework, false,
                {{PropertyId::ProductionNumber, utf16("PN/1")},
                 {PropertyId::Synopsis, utf16("A programme")},
                 {PropertyId::Originator, utf16("Someone")},
                 {PropertyId::CopyrightYear, be(2026, 2)},
                 {PropertyId::PSEPass, be(2, 1)},
                 {PropertyId::SecondaryAudioLanguage, utf16("zxx")},
                 {PropertyId::AudioLoudnessStandard, be(1, 1)},
                 {PropertyId::LineUpStart, be(std::uint64_t(-750), 8)},      // 09:59:30:00
                 {PropertyId::IdentClockStart, be(std::uint64_t(-250), 8)},  // 09:59:50:00
                 {PropertyId::TotalNumberOfParts, be(1, 2)},
                 {PropertyId::TotalProgrammeDuration, be(250, 8)},
                 {PropertyId::SigningPresent, be(1, 1)},
                 {PropertyId::CompletionDate, timestampBytes(2026, 1, 2, 3, 4, 5)},
                 {PropertyId::ContactEmail, utf16("a@example.org")},
                 {PropertyId::ContactTelephoneNumber, utf16("+44 1")}});
    }
    // Both models have this timeline track with one part, 1 of 1. TotalNumberOfParts is compared
    // with the number of segments and not with PartTotal: the "part 3 of 2" row sets PartTotal to
    // 2, leaves the total at 1, and gets no finding for it.
    dmTrack(17, 52, ClassId::AS11SegmentationFramework, true,
            {{PropertyId::PartNumber, be(1, 2)}, {PropertyId::PartTotal, be(1, 2)}});
    return m;
}

// Feeds the sets through the kit's factory and runs the header rules on the resulting root. The
// model is taken by value because its sets are moved into the builder. The clock stays at its
// default, so the fixed completion date of 2026-01-02 03:04:05 counts as set.
std::vector<std::string> check(Model model, int mode) {
    HeaderBuilder builder;
    for (auto& s : model.sets) builder.add(std::move(s));
    auto factory = truv::createTRUVDefaultMetadataFactory();
    const auto root = builder.feed(*factory);
    RecordingErrorHandler errors;
    // No next handler is given, so the validator must accept a null one. The mode alone decides
    // which rule set is applied.
    AS11Validator validator(nullptr, mode);
    validator.setErrorHandler(&errors);
    validator.headerMetadata(root);
    std::vector<std::string> out;
    // Level 1 becomes "W " and other levels "E ". The findings stay in the order they were
    // reported, and the rows compare that order too, so moving a check inside the validator
    // changes expected lists.
    for (const auto& f : errors.findings) out.push_back((f.level == 1 ? "W " : "E ") + f.text);
    return out;
}

// The rows build on this: a finding in an unchanged model would turn up in the rows of that mode
// as well and hide what their change does.
TEST(AS11Validator, CleanDeliveriesGiveNoFinding) {
    EXPECT_EQ(check(deliveryModel(false), 10), std::vector<std::string>{});
    EXPECT_EQ(check(deliveryModel(true), 12), std::vector<std::string>{});
}

// One change to a clean delivery and the full list of findings it must give. The uhd flag selects
// both the model and the mode, 12 or 10. An empty list means the change is allowed.
struct Row {
    const char* name;
    bool uhd;
    std::function<void(Model&)> change;
    std::vector<std::string> expected;
};

TEST(AS11Validator, EachRuleOnItsOwn) {
    const std::vector<Row> rows = {
        // 0x50 has a bit of 0x30, so it is shifted whatever the version: code 10.
        {"version 258", false, [](Model& m) { m.put(1, PropertyId::Version, be(0x0102, 2)); },
         {"E invalid MXF version"}},
        {"version 259 with AFD 0x0A", false, [](Model& m) { m.put(6, PropertyId::ActiveFormatDescriptor, be(0x0a, 1)); },
         {"E Unsupported PictureDescriptor.ActiveFormatDescriptor value"}},
        {"version 258 with AFD 0x0A", false,
         [](Model& m) {
             // The counterpart of the row before. 0x0A has no bit of 0x30, so here the version
             // decides: under 258 it is taken as it stands, which is 10 and accepted, while under
             // 259 it is shifted by three bits to 1 and refused. The version finding is the one
             // left.
             m.put(1, PropertyId::Version, be(0x0102, 2));
             m.put(6, PropertyId::ActiveFormatDescriptor, be(0x0a, 1));
         },
         {"E invalid MXF version"}},
        {"SD shim", false, [](Model& m) { m.put(50, PropertyId::ShimName, utf16("UK DPP SD")); }, {}},
        {"other shim", false, [](Model& m) { m.put(50, PropertyId::ShimName, utf16("Other")); },
         {"E unsupported AS11CoreFramework.ShimName"}},
        {"shim version", false, [](Model& m) { m.put(50, PropertyId::ShimVersion, be(0x0102, 2)); },
         {"E unsupported AS11CoreFramework.ShimValue"}},
        {"empty titles", false,
         [](Model& m) {
             // Two ways of having no value, a property of zero length and one that is absent; both
             // give the same "must have a value" text.
             m.put(50, PropertyId::SeriesTitle, {});
             m.drop(50, PropertyId::EpisodeTitleNumber);
         },
         {"E AS11CoreFramework.SeriesTitle must have a value", "E AS11CoreFramework.EpisodeTitleNumber must have a value"}},
        {"layout 52 with 4 tracks", false,
         [](Model& m) {
             // Layout 52 asks for 16 tracks and the model has four. "fra" gives no finding under
             // this layout, whereas the next row shows it refused with layout 3, so the language
             // rule depends on the layout.
             m.put(50, PropertyId::AudioTrackLayout, be(52, 1));
             m.put(51, PropertyId::SecondaryAudioLanguage, utf16("fra"));
         },
         {"E 16 audio tracks expected for specified audio layout"}},
        {"layout 3 secondary language", false, [](Model& m) { m.put(51, PropertyId::SecondaryAudioLanguage, utf16("fra")); },
         {"W invalid AS11UKDPPFramework.SecondaryAudioLanguage value"}},
        {"layout 7", false, [](Model& m) { m.put(50, PropertyId::AudioTrackLayout, be(7, 1)); },
         {"E unsupported AS11CoreFramework.AudioTrackLayout"}},
        {"two-letter language", false, [](Model& m) { m.put(50, PropertyId::PrimaryAudioLanguage, utf16("en")); },
         {"E invalid AS11CoreFramework.PrimaryAudioLanguage value"}},
        {"three sound tracks", false,
         [](Model& m) { m.put(3, PropertyId::Tracks, refs({10, 11, 12, 13, 15, 16, 17})); },
         {"E 4 or 16 audio tracks expected", "E 4 audio tracks expected for specified audio layout"}},
        {"no core framework", false, [](Model& m) { m.put(3, PropertyId::Tracks, refs({10, 11, 12, 13, 14, 16, 17})); },
         {"E missing AS11 core framework"}},
        {"720p at 25", false,
         [](Model& m) {
             // The size and the scanning are accepted for 720 lines; the rate, still 25 from the
             // clean model, is the one thing reported.
             m.put(6, PropertyId::FrameLayout, be(0, 1));
             m.put(6, PropertyId::DisplayWidth, be(1280, 4));
             m.put(6, PropertyId::DisplayHeight, be(720, 4));
         },
         {"E sample rate must be 50p or 59.94p"}},
        {"1080 full height, no AFD, other coding", false,
         [](Model& m) {
             // Four changes, four findings, in the validator's order and not in that of the
             // changes: the multiple descriptor's duration is changed last and reported first, as
             // a warning.
             m.put(6, PropertyId::DisplayHeight, be(1080, 4));
             m.drop(6, PropertyId::ActiveFormatDescriptor);
             m.put(6, PropertyId::PictureEssenceCoding, label("06.0e.2b.34.04.01.01.03.04.01.02.02.01.04.03.00"));
             m.drop(5, PropertyId::ContainerDuration);
         },
         {"W missing MultipleDescriptor.ContainerDuration", "E unsupported picture essence coding for AS11 AVC",
          "E display height must be 540", "E missing PictureDescriptor.ActiveFormatDescriptor"}},
        {"part 3 of 2, two parts claimed", false, [](Model& m) { m.put(52, PropertyId::PartNumber, be(3, 2)); m.put(52, PropertyId::PartTotal, be(2, 2)); },
         {"E AS11UKDPPFramework.PartNumber is greater than AS11UKDPPFramework.PartTotal"}},
        {"durations do not add up", false, [](Model& m) { m.put(51, PropertyId::TotalProgrammeDuration, be(200, 8)); m.put(51, PropertyId::TotalNumberOfParts, be(2, 2)); },
         {"E AS11UKDPPFramework.TotalProgrammeDuration doesn't match the sum of the part durations",
          "E AS11UKDPPFramework.TotalNumberOfParts doesn't match the number of segments"}},
        {"part starts 250 after 09:59:50:00", false, [](Model& m) { m.put(21, PropertyId::StartTimecode, be(899750, 8));
             // The start timecode is 899750, or 09:59:50:00. The filler of 250 before segment 47
             // moves the part to 899750 + 250 = 900000, which is 10:00:00:00. The two offsets move
             // with the origin: -500 gives 899250, 09:59:30:00, and 0 gives 09:59:50:00. So the
             // part's position in the sequence counts, not just the track's start.
             m.sets.push_back({ClassId::Filler, 48, {{PropertyId::DataDefinition, label(kDMDD)}, {PropertyId::Duration, be(250, 8)}}, {}, {}});
             m.put(42, PropertyId::StructuralComponents, refs({48, 47}));
             m.put(51, PropertyId::LineUpStart, be(std::uint64_t(-500), 8)); m.put(51, PropertyId::IdentClockStart, be(0, 8)); },
         {}},
        {"part starts at 10:00:10:00", false, [](Model& m) { m.put(21, PropertyId::StartTimecode, be(900250, 8)); },
         {"E Start timecode of first material part must be 10:00:00:00", "E Invalid AS11UKDPPFramework.LineupStart value"}},
        {"ident clock at 09:59:30", false, [](Model& m) { m.put(51, PropertyId::IdentClockStart, be(std::uint64_t(-750), 8)); },
         {"E Invalid AS11UKDPPFramework.IdentClockStart value"}},
        {"no segmentation", false, [](Model& m) { m.put(3, PropertyId::Tracks, refs({10, 11, 12, 13, 14, 15, 16})); },
         {"E missing AS11 segmentation frameworks"}},
        {"segment without duration", false, [](Model& m) { m.drop(47, PropertyId::Duration); },
         {"E segment doesn't have duration", "E AS11UKDPPFramework.TotalProgrammeDuration doesn't match the sum of the part durations"}},
        {"no UK DPP framework", false, [](Model& m) { m.put(3, PropertyId::Tracks, refs({10, 11, 12, 13, 14, 15, 17})); },
         {"E missing AS11 UK DPP framework"}},
        {"UK DPP values", false,
         [](Model& m) {
             // Most of these conditions are a flag or value whose companion property is absent
             // from the clean model, so setting the first is enough. The expected list follows the
             // validator's order: Synopsis and VideoComments come last, after the loudness
             // standard.
             m.put(51, PropertyId::ProductionNumber, {});
             m.put(51, PropertyId::CopyrightYear, be(0, 2));
             m.drop(51, PropertyId::CompletionDate);
             m.put(51, PropertyId::OtherIdentifier, utf16("x"));
             m.put(51, PropertyId::ThreeD, be(1, 1));
             // 0 asks for the manufacturer and the version, unlike the clean model's 2, which
             // counts as 'Not tested'.
             m.put(51, PropertyId::PSEPass, be(0, 1));
             m.put(51, PropertyId::AudioDescriptionPresent, be(1, 1));
             m.put(51, PropertyId::OpenCaptionsPresent, be(1, 1));
             // The coding runs against intuition: 0 means that signing is present and so needs a
             // SignLanguage, while the clean model's 1 needs none.
             m.put(51, PropertyId::SigningPresent, be(0, 1));
             m.put(51, PropertyId::ProgrammeHasText, be(1, 1));
             m.put(51, PropertyId::AudioLoudnessStandard, be(2, 1));
             m.put(51, PropertyId::Synopsis, {});
             // One character over the limit of 127; the empty Synopsis above tests the lower end
             // of the same range.
             m.put(51, PropertyId::VideoComments, utf16(std::string(128, 'v')));
         },
         {"E AS11UKDPPFramework.ProductionNumber must have a value",
          "E AS11UKDPPFramework.CopyrightYear must have a value",
          "E AS11UKDPPFramework.CompletionDate must have a value",
          "E AS11UKDPPFramework.OtherIdentifierType must be present when AS11UKDPPFramework.OtherIdentifier is specified",
          "E AS11UKDPPFramework.3DType must be present when AS11UKDPPFramework.3D is true",
          "E AS11UKDPPFramework.PSEManufacturer must be present when AS11UKDPPFramework.PSEPass is not 'Not tested'",
          "E AS11UKDPPFramework.PSEVersion must be present when AS11UKDPPFramework.PSEPass is not 'Not tested'",
          "E AS11UKDPPFramework.AudioDescriptionType must be present when AS11UKDPPFramework.AudioDescriptionPresent is true",
          "E AS11UKDPPFramework.OpenCaptionsType must be present when AS11UKDPPFramework.OpenCaptionsPresent is true",
          "E AS11UKDPPFramework.OpenCaptionsLanguage must be present when AS11UKDPPFramework.OpenCaptionsPresent is true",
          "E AS11UKDPPFramework.SignLanguage must be present when AS11UKDPPFramework.SigningPresent is true",
          "E AS11UKDPPFramework.ProgrammeTextLanguage must be present when AS11UKDPPFramework.ProgrammeHasText is true",
          "E invalid AS11UKDPPFramework.AudioLoudnessStandard",
          "E AS11UKDPPFramework.Synopsis must be between 1 and 127 characters",
          "E AS11UKDPPFramework.VideoComments must be between 1 and 127 characters"}},
        // UHD
        {"Preface without SpecificationIdentifiers", true, [](Model& m) { m.set(1).dark.clear(); },
         {"E missing Preface.SpecificationIdentifiers"}},
        {"HD picture at 29.97 with AFD", true,
         [](Model& m) {
             // The height and the scanning stay as they were, so the size finding names the width
             // alone. The rate changes on the picture descriptor and not on multiple descriptor 5,
             // which shows that the picture's own rate is checked.
             m.put(6, PropertyId::DisplayWidth, be(1920, 4));
             m.put(6, PropertyId::SampleRate, rational(30000, 1001));
             m.put(6, PropertyId::ActiveFormatDescriptor, be(0x50, 1));
             m.put(6, PropertyId::SignalStandard, be(4, 1));
             m.drop(6, PropertyId::ColorPrimaries);
             m.put(6, PropertyId::ComponentDepth, be(8, 4));
             m.put(8, PropertyId::AVCProfile, be(100, 1));
         },
         {"E display width must be 3840", "E sample rate must be 25p or 50p", "E valid AVCVideoSubDescriptor.Profile",
          "E PictureDescriptor.SignalStandard must be not set or 0", "E missing PictureDescriptor.ColourPrimaries",
          "E invalid CDCIPictureDescriptor.ComponentDepth", "E unexpected PictureDescriptor.ActiveFormatDescriptor"}},
        {"MCA labels missing", true, [](Model& m) { m.put(7, PropertyId::SubDescriptors, refs({71, 72})); },
         {"E incorrect number of AudioChannelLabelSubDescriptor"}},
        {"MCA labels wrong", true,
         [](Model& m) {
             // 0x99 and, further down, 0x98 match no MCALinkID in the model, so both references
             // dangle although the three labels are still there. The rules on each label's own
             // properties report first and the two link findings come last.
             m.put(70, PropertyId::SoundfieldGroupLinkID, uid(0x99));
             m.put(70, PropertyId::RFC5646SpokenLanguage, ascii("en"));
             m.drop(71, PropertyId::RFC5646SpokenLanguage);
             m.put(71, PropertyId::GroupOfSoundfieldGroupsLinkID, batch({uid(0x98)}, 16));
             m.put(72, PropertyId::MCAChannelID, be(2, 4));
             m.put(7, PropertyId::QuantizationBits, be(16, 4));
         },
         {"E WaveAudioDescriptor.QuantizationBits must be 24",
          "E unexpected AudioChannelLabelSubDescriptor.SpokenLanguage",
          "E missing SoundfieldGroupLabelSubDescriptor.SpokenLanguage",
          "E unexpected GroupOfSoundfieldGroupsLabelSubDescriptor.ChannelID",
          "E AudioChannelLabelSubDescriptor.SoundFieldGroup references a non-existent sound field group",
          "E SoundfieldGroupLabelSubDescriptor.GroupOfSoundfieldGroups references a non-existent group of sound field groups"}},
        {"programme XML invalid", true,
         [](Model& m) { m.put(81, PropertyId::UTF8TextData, ascii("<Programmes_DM xmlns=\"http://veridane.example/as11/as/block/DM_Programmes/\"/>")); },
         {"E (schema)"}},
        {"text object of another kind", true,
         [](Model& m) {
             // The XML remains valid, so the two findings come from the media type and the scheme
             // id alone.
             m.put(81, PropertyId::TextMIMEMediaType, utf16("text/xml"));
             m.put(81, PropertyId::TextBasedMetadataPayloadSchemeID, label("06.0e.2b.34.04.01.01.01.0d.01.08.01.04.02.00.00"));
         },
         {"E incorrect TextBasedObject.TextMIMEMediaType", "E incorrect TextBasedObject.TextBasedMetadataPayloadSchemeID"}},
        {"no text-based DM", true, [](Model& m) { m.put(3, PropertyId::Tracks, refs({10, 11, 12, 13, 14, 17})); },
         {"E missing TextBasedDMFramework"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh model for each row, so no change carries over to the next one.
        Model model = deliveryModel(row.uhd);
        row.change(model);
        auto found = check(model, row.uhd ? 12 : 10);
        // "E (schema)" is a marker and not a real finding: the row passes with one or more
        // findings of whatever text. The ASSERT leaves the whole test when it fails, so later rows
        // do not run then.
        if (row.expected == std::vector<std::string>{"E (schema)"}) {
            // The schema's own texts are libxml2's; one or more errors, all from the validation.
            ASSERT_FALSE(found.empty());
            continue;
        }
        EXPECT_EQ(found, row.expected);
    }
}

TEST(AS11Validator, CompletionDateEqualToNowCountsAsUnset) {
    // Built by hand instead of through check(), which gives no access to the clock and drops the
    // finding's id.
    Model model = deliveryModel(false);
    HeaderBuilder builder;
    for (auto& s : model.sets) builder.add(std::move(s));
    auto factory = truv::createTRUVDefaultMetadataFactory();
    const auto root = builder.feed(*factory);
    RecordingErrorHandler errors;
    AS11Validator validator(nullptr, 10);
    validator.setErrorHandler(&errors);
    validator.setClock([] {
        std::tm t{};
        // The same moment as the model's CompletionDate: tm_year counts from 1900, so 126 is 2026,
        // and tm_mon counts from 0, so 0 is January. All fields down to the second agree, and the
        // date is then treated as not filled in. The clock has to be set before headerMetadata()
        // runs.
        t.tm_year = 126, t.tm_mon = 0, t.tm_mday = 2, t.tm_hour = 3, t.tm_min = 4, t.tm_sec = 5;
        return t;
    });
    validator.headerMetadata(root);
    // ASSERT and not EXPECT, because the lines below read element 0.
    ASSERT_EQ(errors.findings.size(), 1u);
    EXPECT_EQ(errors.findings[0].text, "AS11UKDPPFramework.CompletionDate must have a value");
    EXPECT_EQ(errors.findings[0].id, E_MXFVALIDATOR_AS11_UKDPP_INVALID_VALUE);
}

TEST(AS11Validator, VuiRulesFireOncePerFileInTheUhdModeOnly) {
    RecordingErrorHandler errors;
    // Both validators report to the same recorder. Exactly three texts after three access units
    // each therefore prove two things: the UHD validator reports each rule once, and the one in
    // mode 10 stays silent.
    AS11Validator uhd(nullptr, 12), hd(nullptr, 10);
    uhd.setErrorHandler(&errors);
    hd.setErrorHandler(&errors);
    AVCSequenceParameterSet sps;  // no VUI
    AVCAccessUnitInfo unit;
    unit.sps = &sps;
    for (int i = 0; i < 3; ++i) {
        uhd.accessUnit(unit, {}, false, {}, {}, 100);
        hd.accessUnit(unit, {}, false, {}, {}, 100);
    }
    std::vector<std::string> texts;
    for (const auto& f : errors.findings) texts.push_back(f.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"colour_description_present_flag is missing or not set",
                                               "video_full_range_flag is missing or set",
                                               "fixed_frame_rate_flag is missing or not set"}));

    RecordingErrorHandler clean;
    // A new validator is needed, since the first has already reported its three rules and would be
    // silent whatever the VUI held.
    AS11Validator other(nullptr, 12);
    other.setErrorHandler(&clean);
    // The unit points to sps, so these changes reach it without rebuilding it.
    // video_full_range_flag is left unset, as its rule wants; the signal type flag has to be on
    // for the colour description to count as present.
    sps.vui_parameters_present_flag = true;
    sps.vui.video_signal_type_present_flag = sps.vui.colour_description_present_flag = true;
    sps.vui.timing_info_present_flag = sps.vui.fixed_frame_rate_flag = true;
    other.accessUnit(unit, {}, false, {}, {}, 100);
    EXPECT_TRUE(clean.findings.empty());
}

// Through the file validator: the synthesiser's AS-11 file, read in modes 1 and 10.
class TextLogger : public ErrorLogger {
public:
    // Keeps the texts of the four AS-11 ids apart, since the complete file validator also reports
    // findings of other rules. Each finding still goes to the base logger first.
    void report(const util::uuid& id, int level, const std::string& text) override {
        ErrorLogger::report(id, level, text);
        if (id == E_MXFVALIDATOR_AS11_INVALID_VALUE || id == E_MXFVALIDATOR_AS11_INVALID_OPERATING_POINT ||
            id == E_MXFVALIDATOR_AS11_REQUIRED_VALUE || id == E_MXFVALIDATOR_AS11_UKDPP_INVALID_VALUE)
            as11.push_back(text);
    }
    std::vector<std::string> as11;
};

TEST(AS11Validator, JoinsTheChainInItsModesOnly) {
    mxfsynth::PresetOptions options;
    options.as11 = true;
    options.frames = 4;
    const auto bytes = mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::AvcIntra100_1080i25, options)).bytes;
    // Each call reads the same bytes with its own logger and validator, so the mode is the one
    // difference between the runs. The content comes from the stream; the path does not have to
    // exist.
    auto as11Findings = [&](int mode) {
        auto logger = std::make_shared<TextLogger>();
        MXFFileValidator validator("");
        validator.validate("/nonexistent/C0001.MXF",
                           std::make_shared<std::istringstream>(std::string(bytes.begin(), bytes.end())), mode, logger);
        return logger->as11;
    };
    EXPECT_TRUE(as11Findings(1).empty());
    const auto found = as11Findings(10);
    // The synthesised file is not a clean delivery, so the test looks for two known findings and
    // does not fix the whole list.
    EXPECT_FALSE(found.empty());
    // The synthesiser's delivery has eight sound tracks and no active format descriptor.
    EXPECT_NE(std::find(found.begin(), found.end(), "4 or 16 audio tracks expected"), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), "missing PictureDescriptor.ActiveFormatDescriptor"), found.end());
}

// MCA labels written by the synthesiser, read back through the kit, checked in mode 12.
std::vector<std::string> mcaFindings(const std::function<std::vector<mxfsynth::McaLabel>(std::uint8_t)>& labels) {
    mxfsynth::PresetOptions options;
    options.as11 = true;
    options.frames = 2;
    options.editClip = [&](mxfsynth::ClipModel& clip) {
        // Counts the sound tracks and skips the others, so labels() is called with 0 for the first
        // sound track, 1 for the second and so on.
        std::uint8_t n = 0;
        for (auto& track : clip.tracks)
            if (track.sound) track.sound->mcaLabels = labels(n++);
    };
    const auto bytes = mxfsynth::build(mxfsynth::makePreset(mxfsynth::PresetId::AvcIntra4K_2160p50, options)).bytes;
    auto logger = std::make_shared<TextLogger>();
    MXFFileValidator validator("");
    validator.validate("/nonexistent/C0001.MXF", std::make_shared<std::istringstream>(std::string(bytes.begin(), bytes.end())),
                       12, logger);
    std::vector<std::string> out;
    for (const auto& text : logger->as11)
        if (text.find("LabelSubDescriptor") != std::string::npos || text.find("sound field") != std::string::npos)
            out.push_back(text);
    // A fault repeated on several tracks gives the same text several times. Sorting brings equal
    // texts together, as std::unique needs, and leaves one of each, so the expected lists below
    // must be in alphabetical order.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

mxfsynth::UUID linkId(std::uint8_t n) {
    // Two ids are equal exactly when n is equal, so a label refers to another by using the same
    // number.
    mxfsynth::UUID u{};
    u[0] = 0x5a;
    u[15] = n;
    return u;
}

// One mono channel in its own sound field group; every track has its own links.
std::vector<mxfsynth::McaLabel> monoLabels(std::uint8_t track) {
    using mxfsynth::McaLabelKind;
    // Track 0 uses links 1 and 2, track 1 uses 11 and 12. The outer group is the exception to
    // separate links: link 3 is shared by the tracks, and it cannot clash with the others, which
    // end in 1 or 2.
    mxfsynth::McaLabel channel, field, group;
    channel.kind = McaLabelKind::AudioChannel;
    channel.linkID = linkId(std::uint8_t(10 * track + 1));
    channel.tagName = "Mono";
    channel.tagSymbol = "M1";
    channel.channelID = 1;
    channel.soundfieldGroupLink = linkId(std::uint8_t(10 * track + 2));
    field.kind = McaLabelKind::SoundfieldGroup;
    field.linkID = linkId(std::uint8_t(10 * track + 2));
    field.tagName = "Mono";
    field.tagSymbol = "sgM1";
    field.spokenLanguage = "en";
    field.groupOfGroupsLinks = std::vector<mxfsynth::UUID>{linkId(3)};
    group.kind = McaLabelKind::GroupOfSoundfieldGroups;
    group.linkID = linkId(3);
    group.tagName = "Main Programme";
    group.tagSymbol = "ggMPg";
    // The order matters to the test below, which addresses the channel label as element 0 and the
    // outer group as element 2.
    return {channel, field, group};
}

TEST(AS11Validator, SynthesisedMcaLabelsPresentMissingAndWrong) {
    EXPECT_EQ(mcaFindings(monoLabels), std::vector<std::string>{});
    EXPECT_EQ(mcaFindings([](std::uint8_t track) {
                  auto labels = monoLabels(track);
                  // Removes the channel label. The soundfield group and the outer group still
                  // refer to each other correctly, so the label count is the one finding left.
                  labels.erase(labels.begin());
                  return labels;
              }),
              std::vector<std::string>{"incorrect number of AudioChannelLabelSubDescriptor"});
    EXPECT_EQ(mcaFindings([](std::uint8_t track) {
                  auto labels = monoLabels(track);
                  // Link 250 belongs to no soundfield group here, as those links end in 2. The
                  // other two changes put a language on the channel label and a channel id on the
                  // outer group, where neither is expected.
                  labels[0].soundfieldGroupLink = linkId(250);
                  labels[0].spokenLanguage = "en";
                  labels[2].channelID = 3;
                  return labels;
              }),
              (std::vector<std::string>{
                  "AudioChannelLabelSubDescriptor.SoundFieldGroup references a non-existent sound field group",
                  "unexpected AudioChannelLabelSubDescriptor.SpokenLanguage",
                  "unexpected GroupOfSoundfieldGroupsLabelSubDescriptor.ChannelID"}));
}

}  // namespace
}  // namespace veridane
}  // namespace velk
