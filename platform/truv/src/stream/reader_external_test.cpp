// Reads the external samples and compares with the peer reading beside each of them.
// libstdc++'s <regex> gives a false -Wmaybe-uninitialized at -O1 with the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>
#include <fstream>
#include <regex>
#include "platform/truv/src/stream/test_util.h"
#include "truv/kit_message_ids.h"

namespace truv {
namespace test {
namespace {

// What the peer's text lists, in its order. Essence is keyed by track instead, so that counts and
// sums can be compared whatever the order in which the elements arrive.
struct PeerReading {
    std::vector<std::pair<std::int64_t, std::string>> partitions;  // offset, kind
    std::vector<std::pair<std::int64_t, std::string>> segments;    // key offset, CBE or VBE
    std::map<std::uint32_t, std::pair<int, std::uint64_t>> essence;  // key bytes 12-15: count, bytes
    std::vector<std::pair<std::uint32_t, std::uint64_t>> rip;
};

PeerReading readPeer(const std::string& infoPath) {
    std::ifstream in(infoPath);
    // A function that returns a value cannot use ASSERT, so a missing file is noted here and gives
    // an empty reading; the caller stops on its empty partition list.
    EXPECT_TRUE(in.good()) << "missing fixture " << infoPath;
    PeerReading p;
    std::string line;
    // The first three patterns are tied to the start of a line and take one record each. A line
    // such as "partition @0 Header " gives offset 0 and kind Header. The last is not tied to it,
    // because one line holds several pairs.
    const std::regex part(R"(^partition @(\d+) (\w+) )"), seg(R"(^\s+index @(\d+) (CBE|VBE) )"),
        ess(R"(^essence \S+ ([0-9a-f]{8}): (\d+) KLVs, (\d+) bytes)"), rip(R"(sid(\d+)@(\d+))");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, part)) p.partitions.emplace_back(std::stoll(m[1]), m[2]);
        else if (std::regex_search(line, m, seg)) p.segments.emplace_back(std::stoll(m[1]), m[2]);
        else if (std::regex_search(line, m, ess))
            p.essence[std::stoul(m[1], nullptr, 16)] = {std::stoi(m[2]), std::stoull(m[3])};
        else if (line.rfind("RIP @", 0) == 0)
            for (auto it = std::sregex_iterator(line.begin(), line.end(), rip); it != std::sregex_iterator(); ++it)
                p.rip.emplace_back(std::stoul((*it)[1]), std::stoull((*it)[2]));
    }
    return p;
}

// Byte 13 runs from 2 to 4 in a partition pack key and picks the name: 2 gives Header, 4 gives
// Footer. Other keys must not be passed, as the index would leave the array.
std::string kindName(const KLVKey& k) {
    const char* kinds[] = {"Header", "Body", "Footer"};
    return kinds[k[13] - 2];
}

// Partitions, index segments with their kind and place, element counts and bytes, and the random
// index pack, each as the peer's KLV walk lists them.
class PeerWalk : public ::testing::TestWithParam<const char*> {};

TEST_P(PeerWalk, MatchesOurReading) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const std::string name = GetParam();
    const PeerReading peer = readPeer(externalFixture(name + ".info.txt"));
    ASSERT_FALSE(peer.partitions.empty());
    FullRead r = readFile(externalFixture(name + ".mxf"));
    // Severity 3 is a fatal error. The samples are intact, so neither these nor findings of
    // severity 2 may appear.
    EXPECT_EQ(r.errors->count(3), 0) << r.errors->dump();
    EXPECT_EQ(r.errors->count(2), 0) << r.errors->dump();

    std::vector<std::pair<std::int64_t, std::string>> partitions, segments;
    for (const auto& e : r.trace->events) {
        if (e.kind == "partition") partitions.emplace_back(e.position - static_cast<std::int64_t>(e.a), kindName(e.key));
        // The event gives only the place; the kind is worked out below from the recorded segment.
        if (e.kind == "startIndexTable") segments.emplace_back(e.position, "");
    }
    EXPECT_EQ(partitions, peer.partitions);
    // Stops on a difference in size, because the loop below uses one index for both lists.
    ASSERT_EQ(segments.size(), peer.segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].first, peer.segments[i].first);
        // A segment with one fixed byte count for all edit units is CBE; a count of 0 means that
        // the sizes vary, which is VBE.
        EXPECT_EQ(r.trace->segments[i].editUnitByteCount != 0 ? "CBE" : "VBE", peer.segments[i].second);
    }
    std::map<std::uint32_t, std::pair<int, std::uint64_t>> essence;
    std::uint32_t track = 0;
    for (const auto& e : r.trace->events)
        if (e.kind == "acceptElement") {
            // Puts key bytes 12 to 15 together with the high byte first, to match the eight hex
            // digits in the peer's text. Elements with equal digits add to one count and one byte
            // sum.
            track = (std::uint32_t(e.key[12]) << 24) | (e.key[13] << 16) | (e.key[14] << 8) | e.key[15];
            essence[track].first += 1;
            essence[track].second += e.a;
        }
    EXPECT_EQ(essence, peer.essence);
    ASSERT_EQ(r.trace->rip.size(), peer.rip.size());
    for (std::size_t i = 0; i < peer.rip.size(); ++i) {
        EXPECT_EQ(r.trace->rip[i].bodySID, peer.rip[i].first);
        EXPECT_EQ(r.trace->rip[i].byteOffset, peer.rip[i].second);
    }
}

// Each name stands for a pair of files, the sample with .mxf and the peer's reading with
// .info.txt.
INSTANTIATE_TEST_SUITE_P(External, PeerWalk,
                         ::testing::Values("rdd9_mpeg2_422hl50_1080i25_8xmono24", "op1a_avci100_1080i25_4xmono24"));

// The D-10 sample's peer reading gives the element positions of the index instead of a KLV walk.
TEST(ExternalD10, ElementPositionsFrameCountAndHeaderCBEIndex) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const std::string info = externalFixture("d10_50mbps_625i25_4ch24.info.txt");
    std::ifstream in(info);
    ASSERT_TRUE(in.good()) << "missing fixture " << info;
    // Keyed by frame and track number, both counted from 0.
    std::map<std::pair<int, int>, std::int64_t> positions;
    std::string line;
    const std::regex entry(R"(frame='(\d+)', track='(\d+)', position='(\d+)')");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, entry)) positions[{std::stoi(m[1]), std::stoi(m[2])}] = std::stoll(m[3]);
    // Without enough matches the comparison below would pass with little or nothing compared.
    ASSERT_GE(positions.size(), 20u);

    FullRead r = readFile(externalFixture("d10_50mbps_625i25_4ch24.mxf"));
    EXPECT_EQ(r.errors->count(2) + r.errors->count(3), 0) << r.errors->dump();
    std::vector<std::int64_t> picture, sound;
    for (const auto& e : r.trace->events)
        if (e.kind == "acceptElement") (e.key[12] == 0x05 ? picture : sound).push_back(e.position);
    EXPECT_EQ(picture.size(), 25u);
    EXPECT_EQ(sound.size(), 25u);
    EXPECT_EQ(r.trace->count("startContentPackage"), 25);
    EXPECT_EQ(r.trace->count("systemMetadataPack"), 25);
    for (const auto& [ft, pos] : positions) {
        // Track 0 is the picture; every other track number is looked up in the one sound list,
        // since each frame has a single sound element.
        const auto& list = ft.second == 0 ? picture : sound;
        ASSERT_LT(static_cast<std::size_t>(ft.first), list.size());
        EXPECT_EQ(list[ft.first], pos) << "frame " << ft.first << " track " << ft.second;
    }
    // The CBE segment sits in the header partition, ahead of the essence.
    ASSERT_EQ(r.trace->segments.size(), 1u);
    EXPECT_EQ(r.trace->segments[0].editUnitByteCount, 312832u);
    ASSERT_FALSE(r.trace->keys.empty());
    // The first partition must be the header, and a nonzero index byte count in its pack shows
    // that the segment is stored there.
    EXPECT_EQ(r.trace->keys[0][13], 0x02);
    EXPECT_NE(r.trace->packs[0].indexByteCount, 0u);
}

}  // namespace
}  // namespace test
}  // namespace truv
