/*
 * Runs the calculator on small lists built in memory and checks ranges, length and findings. run
 * feeds a hand-made group to a calculator, and the tests then read its objects, duration and
 * messages. The positions 3, 7 and 9 given to group, ref and fade differ, so a message shows which
 * of them it was reported for.
 */
#include "core/companion/edl_media_objects.h"

#include <gtest/gtest.h>
#include "core/api/message_ids.h"
#include "core/companion/temp_tree.h"

namespace lumbra {
namespace {

using Timing = Edl::Timing;

// A null text stands for an attribute the list leaves out, which is not the same as a written
// count=0fr.
std::optional<Timing> t(const char* text) {
    if (!text) return std::nullopt;
    return smptetimecode::parse(text);
}

Positioned<Edl::RefObjectPrototype> ref(const char* src, const char* begin, const char* end, const char* clipBegin,
                                        const char* clipEnd) {
    Positioned<Edl::RefObjectPrototype> object;
    object.value.src = src;
    object.value.begin = t(begin);
    object.value.end = t(end);
    object.value.clipBegin = t(clipBegin);
    object.value.clipEnd = t(clipEnd);
    object.position = std::streamoff(7);
    return object;
}

Positioned<Edl::AnimateType> animate(const char* begin, const char* end) {
    Positioned<Edl::AnimateType> a;
    a.value.begin = smptetimecode::parse(begin);
    a.value.end = smptetimecode::parse(end);
    a.position = std::streamoff(9);
    return a;
}

// Each case uses a new one, so objects and messages of an earlier case do not add up. The
// calculator holds a unique_ptr and cannot be copied, hence run fills the struct in place.
struct Calculation {
    EdlMediaObjectCalculator calculator;
    std::vector<CollectedMessage> messages;
};

// The media profile is null, and the default root names a folder the tests do not create, so
// ranges then come from the list alone.
void run(Calculation& r, XmlFileType kind, const Edl::ParPrototype& par, const std::string& root = "/nowhere/medium") {
    Positioned<Edl::ParPrototype> positioned{par, std::streamoff(3)};
    r.calculator.calculate(kind, root + "/Clip/", root + "/MEDIAPRO.XML", positioned, nullptr, r.messages);
}

TEST(EdlMediaObjects, FrameRangesFromTheListOrTheMedia) {
    test::TempTree tree;
    tree.writeMxf("Clip/C0001.MXF", 250);
    // Each row begins at 0 with clipBegin 10, so the end is clipEnd less 10: 110 gives 100 from
    // the list, 250 gives 240 from the written media. In the last row clipEnd stays 0, below
    // clipBegin, and no end can be derived.
    const struct {
        const char* src;
        const char* clipEnd;
        std::uint32_t wantClipEnd;
        std::optional<std::uint32_t> wantEnd;
    } cases[] = {
        {"C0001.MXF", "count=110fr", 110, 100u},
        {"Clip/C0001.MXF", nullptr, 250, 240u},  // the opened media stands in for the clip end
        {"C0009.MXF", nullptr, 0, std::nullopt},  // neither tells: unknown, not a wrapped count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        Edl::ParPrototype par;
        par.refs.push_back(ref(c.src, "count=0fr", nullptr, "count=10fr", c.clipEnd));
        Calculation r;
        run(r, XmlFileType::EditList, par, tree.root);
        EXPECT_TRUE(r.messages.empty());
        ASSERT_EQ(r.calculator.refObjects().size(), 1u);
        const MediaObject& object = r.calculator.refObjects()[0];
        EXPECT_EQ(object.begin, 0u);
        EXPECT_EQ(object.clipBegin, 10u);
        EXPECT_EQ(object.clipEnd, c.wantClipEnd);
        EXPECT_EQ(object.endKnown, c.wantEnd.has_value());
        if (c.wantEnd) {
            EXPECT_EQ(object.end, *c.wantEnd);
        }
        EXPECT_EQ(r.calculator.duration(), c.wantEnd);
    }
}

TEST(EdlMediaObjects, OneTimecodeTypeCountsTheWholeList) {
    Edl::ParPrototype par;
    // The ref is visited before the audios, so its 25 frames a second count the audio times too,
    // though those are written at 30.
    par.refs.push_back(ref("A.MXF", "smpte-25=00:00:01:00", "smpte-25=00:00:02:00", nullptr, nullptr));
    Positioned<Edl::AudioObjectPrototype> audio;
    audio.value.src = "B.MXF";
    audio.value.begin = t("smpte-30=00:00:01:00");
    audio.value.end = t("smpte-30=00:00:03:00");
    par.audios.push_back(audio);
    // Frame 29 does not exist at 25 frames a second: a finding, and the time counts as 0.
    audio.value.begin = t("smpte-30=00:00:00:29");
    par.audios.push_back(audio);
    Calculation r;
    run(r, XmlFileType::EditList, par);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "editList audio begin not a valid timecode");
    EXPECT_EQ(r.messages[0].id, E_XMLVALIDATOR_EDL_INVALID);
    // at throws if the second audio is absent; the size is only asserted further down.
    EXPECT_EQ(r.calculator.audioObjects().at(1).begin, 0u);
    ASSERT_TRUE(r.calculator.timecodeType());
    EXPECT_EQ(r.calculator.timecodeType()->rate, 25);
    ASSERT_EQ(r.calculator.audioObjects().size(), 2u);
    // 00:00:01:00 and 00:00:03:00 give 25 and 75 at the list's rate, not 30 and 90.
    EXPECT_EQ(r.calculator.audioObjects()[0].begin, 25u);
    EXPECT_EQ(r.calculator.audioObjects()[0].end, 75u);
    EXPECT_EQ(r.calculator.duration(), 75u);
}

TEST(EdlMediaObjects, ListsWithoutOneTimecodeTypeGiveAFindingAndNoObjects) {
    Edl::ParPrototype mixed;
    mixed.refs.push_back(ref("A.MXF", "smpte-25=00:00:01:00", "smpte-30=00:00:02:00", nullptr, nullptr));
    Edl::ParPrototype untimed;
    untimed.refs.push_back(ref("A.MXF", nullptr, nullptr, nullptr, nullptr));
    Edl::SwitchPrototype inner;
    inner.videos.push_back({});
    inner.videos.back().value.begin = t("smpte-25=00:00:01:00");
    // The two types clash within one video inside a switch, which shows that switches take part in
    // the type check although no object is built from them.
    inner.videos.back().value.clipEnd = t("count=3fr");
    Edl::ParPrototype mixedInSwitch;
    mixedInSwitch.switches.push_back({inner, {}});

    const struct {
        const char* name;
        const Edl::ParPrototype* par;
        XmlFileType kind;
        const char* text;
        std::optional<std::uint32_t> duration;
    } cases[] = {
        // No frame was counted: the length is unknown, never 0.
        {"mixed", &mixed, XmlFileType::EditList, "editList different SMPTETimecodes types not currently supported",
         std::nullopt},
        {"mixed take", &mixed, XmlFileType::TakeInfo, "takeInfo different SMPTETimecodes types not currently supported",
         std::nullopt},
        {"switch", &mixedInSwitch, XmlFileType::EditList,
         "editList different SMPTETimecodes types not currently supported", std::nullopt},
        {"untimed", &untimed, XmlFileType::EditList, "editList no SMPTETimecodes type available", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Calculation r;
        run(r, c.kind, *c.par);
        // One message is right for the take with a single ref too: calculate returns before it
        // tests the number of refs.
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].level, "warning");
        EXPECT_EQ(r.messages[0].id, E_XMLVALIDATOR_UNSUPPORTED);
        EXPECT_EQ(r.messages[0].text, c.text);
        // 3 is the position of the group, since the finding concerns the whole list and not one
        // ref.
        EXPECT_EQ(std::streamoff(r.messages[0].position), 3);
        EXPECT_TRUE(r.calculator.refObjects().empty());
        EXPECT_EQ(r.calculator.duration(), c.duration);
    }
}

TEST(EdlMediaObjects, FadesAreCheckedAgainstTheirObject) {
    // The ref runs from frame 0 to 30. A fade from 10 to 30 fits, since its end may touch the
    // object's end; a begin at 30 or an end at 31 does not. The drop-frame row expects two type
    // messages and none on the range.
    const struct {
        const char* begin;
        const char* end;
        std::vector<std::string> texts;
    } cases[] = {
        {"smpte-30=00:00:00:10", "smpte-30=00:00:01:00", {}},
        {"smpte-30=00:00:01:00", "smpte-30=00:00:01:00",
         {"editList ref animate begin not in output duration. animate begin: '00:00:01:00' ref begin: "
          "'00:00:00:00' end: '00:00:01:00'"}},
        {"smpte-30=00:00:00:00", "smpte-30=00:00:01:01",
         {"editList ref animate end not in output duration. animate end: '00:00:01:01' ref begin: "
          "'00:00:00:00' end: '00:00:01:00'"}},
        {"smpte-30-drop=00:00:00:10", "smpte-30-drop=00:00:00:20",
         {"editList ref animate begin smpte-type different. begin smpte-type: 'smpte-30-drop'",
          "editList ref animate end smpte-type different. end smpte-type: 'smpte-30-drop'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.begin);
        Edl::ParPrototype par;
        par.refs.push_back(ref("A.MXF", "smpte-30=00:00:00:00", "smpte-30=00:00:01:00", nullptr, nullptr));
        par.refs.back().value.animates.push_back(animate(c.begin, c.end));
        Calculation r;
        run(r, XmlFileType::EditList, par);
        ASSERT_EQ(r.messages.size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            EXPECT_EQ(r.messages[i].text, c.texts[i]);
            EXPECT_EQ(r.messages[i].level, "error");
            EXPECT_EQ(r.messages[i].id, E_XMLVALIDATOR_EDL_INCONSISTENT);
            EXPECT_EQ(std::streamoff(r.messages[i].position), 9);
        }
    }
}

TEST(EdlMediaObjects, TakeInformationLengthComesFromItsLastCompleteRef) {
    Edl::ParPrototype par;
    par.refs.push_back(ref("A.MXF", "count=0fr", nullptr, "count=0fr", "count=900fr"));
    par.refs.push_back(ref("B.MXF", "count=900fr", nullptr, "count=0fr", "count=300fr"));
    Calculation complete;
    run(complete, XmlFileType::TakeInfo, par);
    // Both refs are complete, so the last one gives 900 + 300 = 1200.
    EXPECT_EQ(complete.calculator.duration(), 1200u);

    // Without a stated clip end the last ref is passed over, and the first gives 0 + 900.
    par.refs.back().value.clipEnd.reset();
    Calculation open;
    run(open, XmlFileType::TakeInfo, par);
    EXPECT_EQ(open.calculator.duration(), 900u);

    // One ref is below the two a take needs, so the length is unknown and a warning says so.
    par.refs.pop_back();
    Calculation single;
    run(single, XmlFileType::TakeInfo, par);
    EXPECT_EQ(single.calculator.duration(), std::nullopt);
    ASSERT_EQ(single.messages.size(), 1u);
    EXPECT_EQ(single.messages[0].text, "takeInfo not enough media objects for a duration");
}

}  // namespace
}  // namespace lumbra
