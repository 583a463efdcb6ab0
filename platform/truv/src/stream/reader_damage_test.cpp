// Damaged input: every cut, flipped length and oversize length gives findings and a clean return.
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include "platform/truv/src/stream/klv.h"
#include "platform/truv/src/stream/test_util.h"
#include "truv/kit_message_ids.h"

namespace truv {
namespace test {
namespace {

// Byte offsets from the start of the buffer. The end is one past the last value byte, so it equals
// value when the value is empty.
struct Klv {
    std::size_t key, length, value, end;
};

// An independent walk of the sample: key, length and value offsets of every KLV.
std::vector<Klv> walk(const std::string& b) {
    std::vector<Klv> out;
    std::size_t p = 0;
    // A KLV needs at least its 16-byte key and one length byte.
    while (p + 17 <= b.size()) {
        const auto* d = reinterpret_cast<const std::uint8_t*>(b.data());
        std::size_t n = 1;
        std::uint64_t len = d[p + 16];
        // With the top bit clear the byte is the length itself; otherwise its low seven bits count
        // the length bytes that follow. 0x83 0x01 0x02 0x03 gives n = 4 and a length of 0x010203,
        // or 66051. The walk takes lengths at their word, so it is run on the intact sample and
        // never on damaged copies.
        if (len & 0x80) {
            n = 1 + (len & 0x7F);
            len = 0;
            for (std::size_t i = 1; i < n; ++i) len = (len << 8) | d[p + 16 + i];
        }
        out.push_back({p, p + 16, p + 16 + n, p + 16 + n + len});
        p = out.back().end;
    }
    return out;
}

// Loaded once and shared by the tests, which damage copies and leave this string alone.
const std::string& sample() {
    static const std::string bytes = fileBytes(externalFixture("d10_50mbps_625i25_4ch24.mxf"));
    return bytes;
}

// The partial reader's road over the same bytes; only its documented exception may leave it.
void partialRead(const std::string& bytes) {
    auto reader = createTRUVPartialReader(std::make_shared<std::istringstream>(bytes));
    auto errors = std::make_shared<RecordingErrorHandler>();
    auto trace = std::make_shared<TraceRecorder>(*errors);
    reader->setErrorHandler(errors);
    reader->setMetadataFactory(std::make_shared<RecordingFactory>());
    reader->setStructureHandler(trace);
    reader->setMetadataHandler(trace);
    reader->setIndexHandler(trace);
    try {
        reader->readHeaderPartition();
        std::int64_t runIn = 0;
        // The run-in is taken from the structure event, since offsets in a random index pack do
        // not include it and readPartitionAt expects it added.
        for (const auto& e : trace->events)
            if (e.kind == "runIn") runIn = e.position;
        reader->readRandomIndexPack();
        reader->readPartitionAt(runIn);
        for (const auto& entry : trace->rip) reader->readPartitionAt(runIn + static_cast<std::int64_t>(entry.byteOffset));
    } catch (const std::runtime_error&) {
    }
}

// Runs one damaged stream through both readers. With cleanEnd the bytes may form a valid file, so
// findings are allowed but not demanded.
void expectFindingsAndBalance(const std::string& bytes, const std::string& what, bool cleanEnd = false) {
    FullRead r = readBytes(bytes);
    if (!cleanEnd) {
        EXPECT_FALSE(r.errors->findings.empty()) << what;
    }
    // Exactly one start and one end must reach the error handler, however early the damage stops
    // the read.
    EXPECT_EQ(r.errors->starts, 1) << what;
    EXPECT_EQ(r.errors->ends, 1) << what;
    // Brackets stay balanced whatever the damage.
    EXPECT_EQ(r.trace->count("startContentPackage"), r.trace->count("endContentPackage")) << what;
    EXPECT_EQ(r.trace->count("partition"), r.trace->count("endPartition")) << what;
    EXPECT_EQ(r.trace->count("startHeaderMetadata"), r.trace->count("endHeaderMetadata")) << what;
    EXPECT_EQ(r.trace->count("startStream"), r.trace->count("endStream")) << what;
    // Has no result to check: an exception other than runtime_error would escape and fail the
    // test.
    partialRead(bytes);
}

TEST(Damage, CutAtEveryStructuralBoundary) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const std::string& b = sample();
    ASSERT_FALSE(b.empty());
    const auto klvs = walk(b);
    // Shows that the walk stayed in step through the whole sample; otherwise the cuts would not
    // fall on real boundaries.
    ASSERT_EQ(klvs.back().end, b.size());
    std::set<std::size_t> cuts;
    for (std::size_t i = 0; i < klvs.size(); ++i) {
        // Keeps the KLVs that start within the first 700000 bytes and the last eight, since
        // cutting at each one of the sample would repeat the same cases.
        if (klvs[i].key > 700000 && i + 8 < klvs.size()) continue;  // header, two packages, the tail
        // The cuts fall just inside the key, in its middle, before the length, before the last
        // length byte, before the value, in its middle and after it. With a one-byte length or an
        // empty value some of these coincide, and the set drops the repeats.
        for (std::size_t c : {klvs[i].key + 1, klvs[i].key + 8, klvs[i].length, klvs[i].value - 1, klvs[i].value,
                              (klvs[i].value + klvs[i].end) / 2, klvs[i].end})
            if (c > 0 && c < b.size()) cuts.insert(c);
    }
    // Guards against a test that passes because hardly any cuts were made.
    EXPECT_GT(cuts.size(), 300u);
    // Whole KLVs after a complete footer pack make a valid file without its random index pack.
    std::set<std::size_t> cleanEnds;
    // A cut at a KLV's key drops that KLV and all after it, so only whole ones remain.
    for (std::size_t i = klvs.size() - 3; i < klvs.size(); ++i) cleanEnds.insert(klvs[i].key);
    for (std::size_t c : cuts) expectFindingsAndBalance(b.substr(0, c), "cut at " + std::to_string(c), cleanEnds.count(c) > 0);
}

TEST(Damage, FlippedAndOversizeLengths) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const std::string& b = sample();
    const auto klvs = walk(b);
    ASSERT_FALSE(klvs.empty());
    const std::string head = b.substr(0, 700000);
    // Stops before a KLV that reaches the end of the shortened copy, so every length changed below
    // lies inside it.
    for (std::size_t i = 0; i < klvs.size() && klvs[i].end < head.size(); ++i) {
        const std::size_t lastLengthByte = klvs[i].value - 1;
        {
            std::string d = head;
            // The mask is not zero, so the length always changes: 0x04 becomes 0x5E, 94 bytes
            // instead of 4. It leaves the top bit alone, so a one-byte length keeps its short
            // form.
            d[lastLengthByte] = static_cast<char>(d[lastLengthByte] ^ 0x5A);
            expectFindingsAndBalance(d, "flipped length of KLV " + std::to_string(i));
        }
        {
            std::string d = head;
            d[klvs[i].length] = static_cast<char>(0xFF);  // a length form MXF does not allow
            expectFindingsAndBalance(d, "bad length form of KLV " + std::to_string(i));
        }
        // Only a four-byte length field can be overwritten in place by the first replacement,
        // which leaves everything after it where it was.
        if (klvs[i].value - klvs[i].length == 4) {
            std::string d = head;
            d.replace(klvs[i].length, 4, "\x83\xFF\xFF\xFF", 4);  // 16 MiB, past the end
            expectFindingsAndBalance(d, "oversize length of KLV " + std::to_string(i));
            d = head;
            // Nine bytes replace four, so the rest moves back by five. The value is the largest
            // signed 64-bit number, and adding it to a position in that type would overflow.
            d.replace(klvs[i].length, 4, std::string("\x88\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 9));
            expectFindingsAndBalance(d, "impossible length of KLV " + std::to_string(i));
        }
    }
}

TEST(Damage, NotMxfAndEmptyStreams) {
    // Nothing at all, enough bytes without any key, and a key that breaks off after four bytes.
    for (const std::string& bytes : {std::string(), std::string(100000, 'x'), std::string("\x06\x0e\x2b\x34", 4)}) {
        FullRead r = readBytes(bytes);
        ASSERT_EQ(r.errors->count(3), 1);
        EXPECT_EQ(r.errors->findings[0].id, E_MXF_RUN_IN);
        // The full reader returns before runIn and startStream when it finds no header, so the
        // trace must be empty.
        EXPECT_TRUE(r.trace->events.empty());
        auto partial = createTRUVPartialReader(std::make_shared<std::istringstream>(bytes));
        EXPECT_THROW(partial->readHeaderPartition(), std::runtime_error);
        // The empty and four-byte streams are too short for a pack; in the long one the last four
        // bytes read as 0x78787878, far more than its 100000 bytes.
        EXPECT_FALSE(partial->readRandomIndexPack());
    }
}

// Offsets that point nowhere, back at themselves or past the end: each read ends, none loops.
TEST(Damage, RandomIndexPackOffsetsThatLoopOrPointNowhere) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    std::string b = sample();
    const auto klvs = walk(b);
    ASSERT_FALSE(klvs.empty());
    const Klv& rip = klvs.back();
    // Two entries of 12 bytes, a four-byte stream number and an eight-byte offset, and the
    // four-byte length at the end. The fixed positions written below depend on this.
    ASSERT_EQ(rip.end - rip.value, 2 * 12 + 4u);
    // Writes the high byte first: i = 7 puts the top eight bits at the given position.
    auto put64 = [&](std::size_t at, std::uint64_t v) {
        for (int i = 7; i >= 0; --i) b[at + 7 - i] = static_cast<char>(v >> (8 * i));
    };
    // The first entry's offset follows its four-byte stream number; the second entry begins at 12,
    // so its offset is at 16.
    put64(rip.value + 4, static_cast<std::uint64_t>(rip.key));  // the pack itself
    put64(rip.value + 16, 0xFFFFFFFFFFFF0000ull);                // far past the end
    auto reader = createTRUVPartialReader(std::make_shared<std::istringstream>(b));
    auto errors = std::make_shared<RecordingErrorHandler>();
    auto trace = std::make_shared<TraceRecorder>(*errors);
    reader->setStructureHandler(trace);
    reader->setErrorHandler(errors);
    reader->setMetadataFactory(std::make_shared<RecordingFactory>());
    ASSERT_TRUE(reader->readRandomIndexPack());
    ASSERT_EQ(trace->rip.size(), 2u);
    // This offset lies inside the file but leads to the random index pack, where no partition pack
    // is found.
    EXPECT_THROW(reader->readPartitionAt(static_cast<std::int64_t>(trace->rip[0].byteOffset)), std::runtime_error);
    // Cast to a signed number the offset becomes -65536, which the range check refuses before any
    // read.
    EXPECT_THROW(reader->readPartitionAt(static_cast<std::int64_t>(trace->rip[1].byteOffset)), std::runtime_error);
    // The full reader still reads it and reports the pack against the partitions it found.
    FullRead r = readBytes(b, false);
    bool ripFinding = false;
    for (const auto& f : r.errors->findings) ripFinding |= f.id == E_MXF_RIP;
    EXPECT_TRUE(ripFinding) << r.errors->dump();
}

TEST(Damage, HostileCountsInValuesStayInsideTheValue) {
    // Index entry array claiming 2^32-1 entries of 11 bytes in a 40-byte segment.
    const std::uint8_t segment[] = {0x3F, 0x0A, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x0B,
                                    0x3F, 0x09, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x06};
    IndexTableSegment s;
    std::string problem;
    klv::parseIndexTableSegment(segment, sizeof segment, s, problem);
    EXPECT_FALSE(problem.empty());
    EXPECT_TRUE(s.indexEntries.empty());
    EXPECT_TRUE(s.deltaEntries.empty());
    // Primer and partition batches claiming more than their value holds.
    const std::uint8_t primer[] = {0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x12};
    Primer p;
    problem.clear();
    EXPECT_FALSE(klv::parsePrimer(primer, sizeof primer, p, problem));
    std::vector<std::uint8_t> pack(88, 0);
    // The batch's count is at byte 80 and its entry size at 84, so this claims 0xFF000000 labels
    // of 16 bytes with no byte left for them.
    pack[80] = 0xFF, pack[87] = 0x10;
    PartitionPack pp;
    problem.clear();
    klv::parsePartitionPack(pack.data(), pack.size(), pp, problem);
    EXPECT_FALSE(problem.empty());
    EXPECT_TRUE(pp.essenceContainers.empty());
    // A two-byte tag and a length of 0xFF01, or 65281, with nothing behind it.
    const std::uint8_t set[] = {0x83, 0xFF, 0xFF, 0x01};
    MetadataItems items;
    problem.clear();
    EXPECT_FALSE(klv::parseMetadataSet(set, sizeof set, items, problem));
}

}  // namespace
}  // namespace test
}  // namespace truv
