/*
 * Checks each answer of mxfCompareClip with one clip per case. A case starts from a matching D-10
 * clip and changes only what should cause its answer, so the table also shows the order in which
 * the comparison tests things.
 */
#include "writer/hdrftr/mxf_clip_cmp.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Zeroing leaves both sides without real-time metadata, so the comparison gets past its first
// test. Formats 2 and 3 stand for 16 and 24 bits, which makes each element match.
MxfClipCmp d10(std::int32_t channels, std::int32_t bits) {
    MxfClipCmp c{};
    c.videoCodec = 8;
    c.channels = c.recordChannels = c.d10Elements = channels;
    for (int i = 0; i < 8; ++i) c.d10ElementSize[i] = bits;
    for (int i = 0; i < 16; ++i) c.audioFormat[i] = bits == 16 ? 2 : 3;
    return c;
}

TEST(MxfClipCompare, AnswersByCodecClass) {
    struct Case {
        const char* what;
        std::function<MxfClipCmp()> make;
        std::int32_t answer;
    };
    const Case cases[] = {
        {"D-10 4 x 24 matching", [] { return d10(4, 24); }, 0},
        {"D-10 8 x 16 matching", [] { return d10(8, 16); }, 0},
        {"D-10 element of 24 bits for a 16-bit channel", [] {
             MxfClipCmp c = d10(8, 16);
             // The last of eight elements, so a loop that stopped early would miss it.
             c.d10ElementSize[7] = 24;
             return c;
         }, -2},
        {"D-10 element count differs", [] {
             MxfClipCmp c = d10(4, 24);
             c.channels = 8;
             return c;
         }, -4},
        {"D-10 without layout", [] {
             MxfClipCmp c = d10(4, 24);
             c.d10Elements = 0;
             return c;
         }, -1},
        {"DV channels differ", [] {
             MxfClipCmp c = d10(4, 16);
             c.videoCodec = 5;
             c.recordChannels = 2;
             return c;
         }, -5},
        {"MPEG-2 channels equal", [] {
             MxfClipCmp c = d10(8, 24);
             c.videoCodec = 20;
             return c;
         }, 0},
        {"clip-wrapped audio", [] {
             MxfClipCmp c = d10(1, 24);
             c.videoCodec = 1;
             return c;
         }, -6},
        {"real-time metadata only in the clip", [] {
             MxfClipCmp c = d10(4, 24);
             // The record has none, and this is tested before the codec class.
             c.rtMetaType = 3;
             return c;
         }, -7},
    };
    for (const Case& c : cases) {
        MxfClipCmp in = c.make();
        EXPECT_EQ(mxfCompareClip(&in), c.answer) << c.what;
    }
}

}  // namespace
