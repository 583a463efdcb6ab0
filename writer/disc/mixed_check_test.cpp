/*
 * Checks the format rules and the two sets of mixing rules with tables of small records. Single
 * formats are compared in all their outputs, and each mixing case is run through both checks,
 * because the finer rate groups and format rules of one refuse sets that the other accepts. The
 * case values follow the rule tables, so changing a rule means changing its rows here.
 */
#include "writer/disc/mixed_check.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using Record = MixedCheck::FormatRecord;

// Gives every used channel the same code and leaves the rest at 0, so a clip has one depth unless
// its code is unknown.
Record clip(std::int32_t video, std::int32_t channels, std::int32_t fps, std::uint8_t code) {
    Record r;
    r.videoType = video;
    r.channels = channels;
    r.fpsType = fps;
    for (std::int32_t i = 0; i < channels && i < 8; ++i) r.audioFormats[i] = code;
    return r;
}

// Only the rate is set, since the mixing checks read nothing else of a component.
Record component(std::int32_t fps) {
    Record r;
    r.fpsType = fps;
    return r;
}

TEST(MixedCheck, FormatCheckTable) {
    struct Case {
        std::int32_t video, bits, channels, fps;
        std::int32_t result, category, expected;
        std::uint8_t flag;
    } cases[] = {
        {3, 16, 8, 1, 0, 0, 8, 0},   {3, 16, 4, 1, 2, 0, 8, 0},  {4, 24, 4, 2, 0, 0, 4, 0},
        {1, 16, 4, 2, 0, 0, 4, 0},   {1, 16, 4, 1, 2, 0, 4, 0},  {2, 16, 4, 1, 0, 0, 4, 0},
        {6, 16, 8, 7, 1, 1, 4, 0},   {6, 16, 2, 1, 0, 1, 4, 0},  {6, 16, 1, 2, 2, 1, 4, 0},
        {10, 16, 9, 2, 2, 1, 4, 0},  {7, 16, 4, 1, 2, 1, 4, 0},  {13, 16, 4, 6, 0, 1, 4, 0},
        {17, 24, 8, 3, 0, 2, 8, 0},  {17, 24, 4, 3, 1, 2, 8, 0}, {26, 24, 8, 4, 2, 0, 8, 0},
        {26, 24, 8, 2, 0, 0, 8, 0},  {18, 24, 2, 6, 0, 2, 8, 1}, {18, 24, 8, 1, 2, 2, 8, 1},
        {20, 24, 8, 5, 0, 4, 8, 0},  {20, 16, 8, 5, 2, 4, 8, 0}, {21, 16, 4, 4, 0, 3, 4, 0},
        {24, 16, 8, 5, 1, 3, 4, 0},  {9, 16, 4, 2, 2, 0, 0, 0},  {-1, 16, 4, 2, 2, 0, 0, 0},
    };
    // Category, expected count and flag are compared for illegal rows too, because formatCheck
    // fills them before it refuses.
    for (const Case& c : cases) {
        // Start values that no row expects, so an output left unwritten shows up as a failure.
        std::int32_t category = -1, expected = -1;
        std::uint8_t flag = 9;
        EXPECT_EQ(MixedCheck::formatCheck(c.video, c.bits, c.channels, c.fps, category, expected, flag), c.result)
            << c.video << "/" << c.bits << "/" << c.channels << "/" << c.fps;
        EXPECT_EQ(category, c.category) << c.video;
        EXPECT_EQ(expected, c.expected) << c.video;
        EXPECT_EQ(flag, c.flag) << c.video;
    }
}

TEST(MixedCheck, AudioDepthOfFormatCodes) {
    // Codes 1 and 3 both mean 16 bits, so mixing them is no conflict.
    EXPECT_EQ(MixedCheck::commonAudioBits(4, {1, 3, 3, 1}), 16);
    // 16 against 24 bits: no common depth, hence 0.
    EXPECT_EQ(MixedCheck::commonAudioBits(2, {1, 2}), 0);
    EXPECT_EQ(MixedCheck::commonAudioBits(2, {4, 2, 1}), 24);  // past the channel count not read
    EXPECT_EQ(MixedCheck::commonAudioBits(1, {5}), 0);
    EXPECT_EQ(MixedCheck::commonAudioBits(1000, {1, 1, 1, 1, 1, 1, 1, 1}), 16);  // at most 8 read
}

TEST(MixedCheck, IndexRuleSets) {
    const std::vector<Record> none;
    // Rates 1 and 4 share group 2 of fpsGroup15 but fall into groups 3 and 2 of fpsGroup12, so the
    // same pair passes one check and fails the other.
    const std::vector<Record> comps{component(1), component(4)};
    // Equal begin and end pointers make an empty range, and an empty volume passes.
    EXPECT_TRUE(MixedCheck::mixedCheck15(none.data(), none.data(), none.data(), none.data()));
    EXPECT_TRUE(MixedCheck::mixedCheck12(none.data(), none.data(), none.data(), none.data()));
    EXPECT_TRUE(MixedCheck::mixedCheck15(none.data(), none.data(), comps.data(), comps.data() + 2));
    EXPECT_FALSE(MixedCheck::mixedCheck12(none.data(), none.data(), comps.data(), comps.data() + 2));
    // Rate 8 belongs to no group, so even a lone component with it is refused.
    const std::vector<Record> badComp{component(8)};
    EXPECT_FALSE(MixedCheck::mixedCheck15(none.data(), none.data(), badComp.data(), badComp.data() + 1));

    struct Case {
        const char* name;
        std::vector<Record> clips;
        std::vector<Record> components;
        bool ok15, ok12;
    } cases[] = {
        {"one legal clip", {clip(3, 8, 1, 1)}, {component(6)}, true, true},
        {"first clip legal only with a warning", {clip(6, 8, 7, 1)}, {}, true, false},
        {"same category", {clip(6, 4, 2, 1), clip(13, 4, 7, 3)}, {}, true, true},
        {"other category", {clip(6, 4, 2, 1), clip(17, 8, 2, 2)}, {}, true, false},
        {"category 0 keeps its type", {clip(3, 8, 1, 1), clip(4, 8, 1, 1)}, {}, true, false},
        {"18 with 2 channels counts as 8", {clip(18, 2, 7, 2), clip(17, 8, 7, 4)}, {}, true, true},
        {"channel counts differ", {clip(6, 4, 2, 1), clip(8, 2, 2, 1)}, {}, true, false},
        {"audio depth differs", {clip(17, 8, 2, 2), clip(17, 8, 2, 1)}, {}, true, false},
        {"50i and 50p share a group of 15 only", {clip(21, 4, 4, 1), clip(21, 4, 1, 1)}, {}, true, false},
        {"groups differ", {clip(6, 4, 2, 1), clip(6, 4, 1, 1)}, {}, false, false},
        {"component off the clips' group", {clip(6, 4, 2, 1)}, {component(1)}, false, false},
        {"illegal frame rate", {clip(6, 4, 8, 1)}, {}, false, false},
    };
    for (const Case& c : cases) {
        // An empty vector gives equal begin and end pointers, so cases without components need no
        // special handling.
        const Record* cl = c.clips.data();
        const Record* co = c.components.data();
        EXPECT_EQ(MixedCheck::mixedCheck15(cl, cl + c.clips.size(), co, co + c.components.size()), c.ok15) << c.name;
        EXPECT_EQ(MixedCheck::mixedCheck12(cl, cl + c.clips.size(), co, co + c.components.size()), c.ok12) << c.name;
    }
}

}  // namespace
