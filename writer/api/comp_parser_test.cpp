/*
 * Feeds generated component streams to the parser and checks what reaches the sink behind it,
 * without a volume. RecordingSink stands where the driver would be, counting begin() and end() and
 * collecting the body, while Feed joins it to a writer and keeps the code of the first exception.
 * The streams come from one shared source that tests copy, cut or patch at known offsets. Together
 * they pin down that chunk borders do not matter, that a defect ends with its code and that a
 * failure is repeated by later calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "writer/api/component_writer.h"
#include "testing/writeraccess/component_writer_access.h"
#include "writer/component/comp_test_support.h"

namespace {

using namespace NorlWriter;
using comptest::ComponentSource;
using comptest::makeComponentSource;

class RecordingSink : public ComponentSink {
public:
    // Counts the call and keeps the metadata before throwing, so a refused begin() still shows in
    // the counter. The last argument, 1, is the repair status that the sticky-failure test expects
    // back as NORL_REPAIR_NEW.
    void begin(const ComponentMasterMetadata& m) override {
        ++begins;
        meta = m;
        if (failBegin) throw ComponentDriverException("Duration too short", 0x8F00000D, L"ComponentDriver::begin", 7, 1);
    }
    // Copies the bytes, since the parser passes pointers into its caller's chunk, which need not
    // outlive this call.
    void put(const std::uint8_t* data, std::uint32_t length) override { body.insert(body.end(), data, data + length); }
    void end() override { ++ends; }
    int begins = 0, ends = 0;
    bool failBegin = false;
    ComponentMasterMetadata meta;
    std::vector<std::uint8_t> body;
};

_Component_Param params() {
    _Component_Param p{};
    p.namingMode = 1;
    p.umidMode = 1;
    return p;
}

struct Feed {
    // Declared before writer because members are initialised in that order and the writer's
    // initialiser takes the sink.
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<ComponentWriter> writer = ComponentWriter::createOver(sink, params());
    std::uint32_t code = 0;  // of the first exception, 0 when none
    // Writes in chunks of the given size, then closes.
    void feed(const std::vector<std::uint8_t>& bytes, std::size_t chunk) {
        try {
            // An empty stream skips the loop, which leaves Close() to report it.
            for (std::size_t at = 0; at < bytes.size(); at += chunk) {
                std::uint32_t n = 0;
                writer->Write(bytes.data() + at, static_cast<std::uint32_t>(std::min(chunk, bytes.size() - at)), &n);
            }
            writer->Close();
        } catch (const NorlWriterException& e) {
            code = e.code();
        }
    }
};

const ComponentSource& source() {
    ensureWriterPlatformParams();
    // Built once, on the first call and after the platform parameters are set. 60 frames of 3840
    // bytes make a body of 230400.
    static const ComponentSource s = makeComponentSource(1, 60, 16, 60 * 3840);
    return s;
}

TEST(ComponentParser, WholeStreamInAnyChunkingReachesTheDriver) {
    const ComponentSource& s = source();
    const std::vector<std::uint8_t> body(s.bytes.begin() + s.bodyAt, s.bytes.begin() + s.bodyAt + s.bodyLength);
    // Chunks of 1 and 7 bytes split keys, lengths and packs across writes (512 = 73 * 7 + 1); the
    // last size delivers the stream in one write.
    for (std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(4096), s.bytes.size()}) {
        Feed r;
        r.feed(s.bytes, chunk);
        EXPECT_EQ(r.code, 0u) << chunk;
        EXPECT_EQ(r.sink->begins, 1) << chunk;
        EXPECT_EQ(r.sink->ends, 1) << chunk;
        EXPECT_TRUE(r.sink->body == body) << chunk;
        EXPECT_EQ(r.sink->meta.dataLength, static_cast<std::int64_t>(s.bodyLength));
        EXPECT_EQ(r.sink->meta.fps, 6);  // an audio track says 25 a second, not 50 fields
        EXPECT_EQ(r.sink->meta.quantizationBits, 16);
        EXPECT_EQ(ComponentWriterTestAccess::state(*r.writer), 12);
    }
}

TEST(ComponentParser, BytesAfterTheFooterBlockAreNotCounted) {
    const ComponentSource& s = source();
    // 600 bytes from the footer's start are its 512-byte pack and 88 more that must not be
    // counted.
    std::vector<std::uint8_t> bytes(s.bytes.begin(), s.bytes.begin() + s.footerAt + 600);
    auto sink = std::make_shared<RecordingSink>();
    ComponentWriterImpl impl(sink, params());
    std::uint32_t n = 0;
    impl.WriteImpl(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &n, true);
    EXPECT_EQ(n, s.footerAt + 512);
    EXPECT_EQ(impl.GetFileSize(), static_cast<std::int64_t>(s.footerAt + 512));
    // Once the footer has been read, a further write takes nothing and reports 0, even though
    // these bytes look like a new header.
    impl.WriteImpl(bytes.data(), 100, &n, true);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(impl.GetFileSize(), static_cast<std::int64_t>(s.footerAt + 512));
    EXPECT_EQ(sink->ends, 1);
}

// A stream's defects and the codes they end with.
TEST(ComponentParser, DefectsEndWithTheirCodes) {
    const ComponentSource& s = source();
    const auto patched = [&](auto edit) {
        std::vector<std::uint8_t> b = s.bytes;
        edit(b);
        return b;
    };
    // Writes the body length in nine bytes: 0x89, then lead, then the length as eight big-endian
    // bytes. With lead 0 the value is unchanged, with lead 1 it no longer fits 64 bits. The
    // source's own length field, between key and body, is left out.
    const auto withBer = [&](std::uint8_t lead) {
        std::vector<std::uint8_t> b(s.bytes.begin(), s.bytes.begin() + s.keyAt + 16);
        b.push_back(0x89);
        b.push_back(lead);
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(s.bodyLength) >> (56 - 8 * i)));
        b.insert(b.end(), s.bytes.begin() + s.bodyAt, s.bytes.end());
        return b;
    };
    const std::uint8_t indexKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                       0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t code;
    };
    // KAG at value offset 4 of the header pack (key 16 + 4-byte length).
    const std::size_t kag = 20 + 4;
    // Numbers in the packs are big-endian, so 00 00 01 00 is a KAG of 256, which is no multiple of
    // 512, while 0 passes. In the footer, 20 + 32 is where the 8-byte header byte count starts;
    // setting its last byte, + 7, makes the count 1.
    const Case cases[] = {
        {"header KAG 256", patched([&](auto& b) { b[kag + 2] = 0x01; b[kag + 3] = 0x00; b[kag] = b[kag + 1] = 0; }), kCompKagSize},
        {"header KAG 0", patched([&](auto& b) { std::memset(&b[kag], 0, 4); }), 0},
        {"body BER 0x89 with a leading 00", withBer(0x00), 0},
        {"body BER 0x89 with a leading 01", withBer(0x01), kCompBodyBerTooLong},
        {"index segment after the body", patched([&](auto& b) { std::memcpy(&b[s.footerAt], indexKey, 16); }),
         kCompUnexpectedKey},
        {"open footer", patched([&](auto& b) { b[s.footerAt + 14] = 0x03; }), kCompUnexpectedKey},
        {"footer with header metadata", patched([&](auto& b) { b[s.footerAt + 20 + 32 + 7] = 0x01; }),
         kCompFooterHasHeader},
        {"footer KAG 256", patched([&](auto& b) { std::memset(&b[s.footerAt + 24], 0, 4); b[s.footerAt + 26] = 1; }),
         kCompKagSize},
        {"not a partition", patched([&](auto& b) { b[0] = 0x00; }), kCompHeaderImport},
        {"cut inside the body", std::vector<std::uint8_t>(s.bytes.begin(), s.bytes.begin() + s.bodyAt + 100),
         kCompIncomplete},
        {"cut inside the header", std::vector<std::uint8_t>(s.bytes.begin(), s.bytes.begin() + 300), kCompIncomplete},
        {"empty stream", {}, kCompIncomplete},
    };
    for (const Case& c : cases) {
        Feed r;
        r.feed(c.bytes, 5000);
        EXPECT_EQ(r.code, c.code) << c.name;
    }
}

TEST(ComponentParser, DriverFailureIsStickyWithItsRepairStatus) {
    Feed r;
    r.sink->failBegin = true;
    r.feed(source().bytes, 4096);
    EXPECT_EQ(r.code, 0x8F00000Du);
    // Close, SetFileSize and Write must repeat the stored error before they look at their
    // arguments or at the stream.
    for (int i = 0; i < 3; ++i) {
        try {
            if (i == 0) r.writer->Close();
            if (i == 1) r.writer->SetFileSize(0);
            if (i == 2) r.writer->Write("x", 1, nullptr);
            ADD_FAILURE() << "no exception " << i;
        } catch (const NorlWriterException& e) {
            EXPECT_EQ(e.code(), 0x8F00000Du);
            EXPECT_EQ(e.repairStatus(), NorlWriterException::NORL_REPAIR_NEW);
            EXPECT_NE(std::string(e.what()).find("Duration too short"), std::string::npos);
        }
    }
}

TEST(ComponentParser, SetFileSizeCutsOnlyTheHeldChunk) {
    Feed r;
    std::uint32_t n = 0;
    r.writer->Write(source().bytes.data(), 1000, &n);
    r.writer->Write(source().bytes.data() + 1000, 1000, &n);
    EXPECT_EQ(static_cast<const ComponentWriter&>(*r.writer).GetFileSize(), 1000);  // the second chunk is still held
    std::int64_t position = -1;
    // Offset and whence have no effect: the result is the parsed count, not the 2000 bytes handed
    // in.
    r.writer->Seek(12345, &position, NORL_SEEK_END);
    EXPECT_EQ(position, 1000);
    try {
        // 999 would cut into the 1000 bytes already parsed, which cannot be taken back.
        r.writer->SetFileSize(999);
        ADD_FAILURE();
    } catch (const NorlWriterException& e) {
        EXPECT_EQ(e.code(), kCompInvalidFileSize);
    }
}

}  // namespace
