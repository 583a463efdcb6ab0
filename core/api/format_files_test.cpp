#include <gtest/gtest.h>
#include "testing/samples/external_samples.h"

#include <fstream>
#include <memory>
#include <string>
#include "core/api/MXFStatistics.h"
#include "truv/file_source.h"
#include "core/util/text_conversion.h"

using namespace velk::veridane;

namespace {

std::string external(const std::string& name) { return vdntest::externalSample(name); }

std::shared_ptr<MXFStatistics> readPartially(const std::string& path) {
    EXPECT_TRUE(std::ifstream(path).good()) << "missing fixture " << path;
    auto statistics = std::make_shared<MXFStatistics>();
    readFormatStatistics(statistics, truv::openFileStream(util::widen(path), 32, 180));
    return statistics;
}

std::string describe(const MXFStatistics& statistics) {
    std::string text;
    for (const auto& p : statistics.partitions()) {
        text += std::to_string(p.byteOffset) + ":";
        text += p.key == truv::KLVKey{} ? std::string("unread") : std::to_string(p.key[13]) + "/" +
                                                                    std::to_string(p.pack.bodySID) + "/" +
                                                                    std::to_string(p.pack.indexByteCount);
        text += " ";
    }
    return text + "of " + std::to_string(statistics.partitionCount()) + " " + (statistics.cbeIndex() ? "CBE" : "VBE");
}

// Partitions as the peer's KLV walk lists them: offset, then kind/body SID/index bytes of those read,
// and how many the random index pack lists.
TEST(PartialRead, ExternalSamplesMirrorTheirRandomIndexPacks) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const struct {
        const char* file;
        std::string partitions;
    } cases[] = {
        // Header without index: the first body (the CBE index partition) is read as well; the
        // essence partition between it and the footer is only counted.
        {"op1a_avci100_1080i25_4xmono24.mxf", "0:2/0/0 23875:3/0/142 7127993:4/0/0 of 4 CBE"},
        // Index in the footer only.
        {"rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf", "0:2/0/0 29184:3/2/0 6073344:4/0/1024 of 3 VBE"},
    };
    for (const auto& c : cases) {
        const auto statistics = readPartially(external(c.file));
        EXPECT_EQ(0, statistics->headerPosition()) << c.file;
        EXPECT_EQ(c.partitions, describe(*statistics)) << c.file;
    }
}

TEST(PartialRead, D10SampleHasItsIndexInTheHeader) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const auto statistics = readPartially(external("d10_50mbps_625i25_4ch24.mxf"));
    ASSERT_FALSE(statistics->partitions().empty());
    const auto& header = statistics->partitions().front();
    EXPECT_EQ(0x02, header.key[13]);
    EXPECT_NE(0u, header.pack.indexByteCount);
    EXPECT_TRUE(statistics->cbeIndex());
}

}  // namespace
