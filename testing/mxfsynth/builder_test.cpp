#include "klv_walk.h"
#include "mxfsynth/builder.h"
#include "mxfsynth/presets.h"

#include <gtest/gtest.h>

using namespace mxfsynth;

TEST(MxfSynthBuilder, D10PresetWalksCleanlyAndMatchesItsLayout)
{
    const BuildResult r = build(makePreset(PresetId::D10_50_625i25));
    const walk::File f = walk::walkFile(r.bytes);
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(f.packs.size(), r.layout.partitions.size());
    for (size_t i = 0; i < f.packs.size(); ++i) {
        EXPECT_EQ(f.packs[i].offset, r.layout.partitions[i].pack.offset);
        EXPECT_EQ(f.packs[i].headerByteCount, r.layout.partitions[i].headerByteCount);
        EXPECT_EQ(f.packs[i].indexByteCount, r.layout.partitions[i].indexByteCount);
        EXPECT_EQ(f.packs[i].footerPartition, r.layout.partitions.back().thisPartition);
    }
    ASSERT_EQ(f.segments.size(), 1u);
    EXPECT_EQ(f.segments[0].editUnitByteCount, r.layout.partitions[0].packages[0].size);
}
