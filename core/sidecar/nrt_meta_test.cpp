/*
 * Checks the defaults of a new metadata record and the drop-frame query on hand-built timecode
 * tables, without parsing a document.
 */
#include "core/sidecar/nrt_meta.h"

#include <string>
#include <gtest/gtest.h>
#include "core/sidecar/value_parsers.h"
#include "core/util/assertion.h"

namespace lumbra {
namespace {

using Nrt = NonRealTimeMeta;

// Goes through streamoff to get a plain integer that the test macros can compare and print.
long long lineOf(const std::streampos& position) { return std::streamoff(position); }

// The size check is an ASSERT so that a short UMID ends this helper before bytes 10 and 12 are
// indexed. It does not end the calling test.
void expectFreshBasicUmid(const Umid& umid) {
    EXPECT_EQ(umid.kind, 0u);
    ASSERT_EQ(umid.bytes.size(), 32u);
    EXPECT_EQ(umid.bytes[10], 0x0F);
    EXPECT_EQ(umid.bytes[12], 0x13);
}

TEST(NonRealTimeMeta, DefaultRecord) {
    const Nrt meta;
    expectFreshBasicUmid(meta.TargetMaterial.value.umidRef.value);
    EXPECT_EQ(lineOf(meta.TargetMaterial.value.umidRef.position), 0);
    EXPECT_EQ(lineOf(meta.TargetMaterial.position), 0);
    EXPECT_FALSE(meta.TargetMaterial.value.status);
    EXPECT_FALSE(meta.TargetMaterial.value.nameOfCreation);
    // The temporary is a second record, so this shows that each construction here makes its own
    // identity.
    EXPECT_NE(Nrt().TargetMaterial.value.umidRef.value, meta.TargetMaterial.value.umidRef.value);

    EXPECT_EQ(meta.Duration.value, 0u);
    EXPECT_EQ(lineOf(meta.Duration.position), 0);
    EXPECT_TRUE(meta.LtcChangeTable.value.LtcChange.empty());
    EXPECT_EQ(meta.LtcChangeTable.value.tcFps, 0);
    EXPECT_FALSE(meta.LtcChangeTable.value.halfStep);
    EXPECT_EQ(meta.LtcChangeTable.value.subFrames, 1u);

    // Taken after the record was built, so the upper bound holds even if the year changes in
    // between.
    const DateTime now = makeCurrentDateTime();
    EXPECT_GE(meta.CreationDate.value.year, 2024);
    EXPECT_LE(meta.CreationDate.value.year, now.year);
    EXPECT_EQ(lineOf(meta.CreationDate.position), 0);
    EXPECT_FALSE(meta.LastUpdate || meta.VideoFormat || meta.OriginalMaterial || meta.Title);
    EXPECT_TRUE(meta.KlvPacketTable.empty() && meta.RelevantFiles.empty());
    EXPECT_EQ(meta.lastUpdate, "");

    const struct Nrt::OriginalMaterial original;
    expectFreshBasicUmid(original.umidRef);
    EXPECT_EQ(original.clipBegin, 0u);
    EXPECT_FALSE(original.name);

    const struct Nrt::AudioRecPort port;
    EXPECT_FALSE(port.samplingRate.unknown);
    EXPECT_EQ(port.samplingRate.rate, 48000u);
}

// 0xBF is 1011 1111, every bit except 0x40, so it must give false. The second entry has the bit
// set in all cases, which proves that only the first is consulted.
TEST(NonRealTimeMeta, DropFrameIsBitSixOfTheFirstEntry) {
    struct Case {
        const char* firstValue;
        bool dropFrame;
    } cases[] = {{"40000000", true}, {"00000000", false}, {"BF000000", false}, {"", false}};
    for (const Case& c : cases) {
        struct Nrt::LtcChangeTable table;
        Nrt::ChangeEntry first;
        first.value = parseHexData(c.firstValue, classicNumericLocale());
        Nrt::ChangeEntry second;
        second.value = parseHexData("40000000", classicNumericLocale());
        table.LtcChange = {{first}, {second}};
        EXPECT_EQ(table.dropFrame(), c.dropFrame) << c.firstValue;
    }

    const struct Nrt::LtcChangeTable empty;
    try {
        empty.dropFrame();
        ADD_FAILURE() << "no failure";
    } catch (const util::assertion_failure& e) {
        EXPECT_STREQ(e.what(), "assertion failure: has ltcchanges");
    }
}

}  // namespace
}  // namespace lumbra
