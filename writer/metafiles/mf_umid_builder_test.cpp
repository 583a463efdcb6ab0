/*
 * Checks how UmidBuilder drives its generator and the clip's master metadata, with two fakes in
 * place of the recording engine. FakeGenerator records the arguments it gets and fills its outputs
 * with marker bytes, 0xB0 for a generated UMID and 0xE0 for a finalised one, so a test can tell
 * who wrote a byte. FakeMaster supplies the frame rate, the mode and a work record of rising byte
 * values.
 */
#include "writer/metafiles/mf_umid_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using NorlWriter::UmidBuilder;

struct FakeGenerator : NorlWriter::UmidGenerator {
    std::vector<std::int32_t> generated;  // fps codes
    std::size_t copySize = 0;
    std::array<std::uint8_t, 12> node{};
    int sequenceReads = 0;
    struct Finalize {
        std::vector<std::uint8_t> source;
        std::int64_t frame;
        std::int32_t fps, mode;
    };
    std::vector<Finalize> finalized;

    std::int32_t generateBasicUmid(std::int32_t fps) override {
        generated.push_back(fps);
        return 0;
    }
    void copyBasicUmid(std::uint8_t* target, std::size_t size) override {
        copySize = size;
        std::memset(target, 0xB0, 32);
        target[12] = 0x13;
    }
    void setUmidNode(const std::uint8_t n[12]) override { std::memcpy(node.data(), n, 12); }
    void getUmidSequence(std::uint8_t out[4]) override {
        ++sequenceReads;
        const std::uint8_t seq[4] = {0x78, 0x56, 0x34, 0x12};
        std::memcpy(out, seq, 4);
    }
    void finalizeUmid(std::uint8_t out64[64], const std::uint8_t* source, std::int64_t frame, std::int32_t fps,
                      std::int32_t mode) override {
        // A bare pointer carries no size, so the length byte decides how much to record: 64 bytes
        // for 0x33, otherwise 32. Copying 64 from a basic UMID would read past its end.
        std::size_t n = source[12] == 0x33 ? 64 : 32;
        finalized.push_back({std::vector<std::uint8_t>(source, source + n), frame, fps, mode});
        std::memset(out64, 0xE0, 64);
        out64[12] = 0x33;
    }
};

struct FakeMaster : NorlWriter::UmidBuilderMaster {
    std::int32_t fps = 4;  // 50p
    std::int32_t mode = 1;
    std::array<std::uint8_t, 32> work{};
    std::array<std::uint8_t, 4> sequence{};
    FakeMaster() {
        // Byte 12 comes out as 0x4C, which is no UMID length byte, so a 0x13 found there later
        // must have been set by the builder.
        for (int i = 0; i < 32; ++i) work[i] = static_cast<std::uint8_t>(0x40 + i);
    }
    std::int32_t fpsType() const override { return fps; }
    std::int32_t umidMode() const override { return mode; }
    const std::uint8_t* workBasicUmid() const override { return work.data(); }
    std::uint8_t* workBodyUmidSequence() override { return sequence.data(); }
};

TEST(UmidBuilder, FreshUmidsCarryTheLabelTypeMethodAndLength) {
    truv::UMID a = NorlWriter::makeFreshUmid(1, 15), b = NorlWriter::makeFreshUmid(0, 15);
    ASSERT_EQ(a.bytes.size(), 64u);
    ASSERT_EQ(b.bytes.size(), 32u);
    const std::uint8_t head[13] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0F, 0x23, 0x33};
    // Twelve bytes are compared because the thirteenth, the length byte, depends on the kind. The
    // 0x0F at index 10 is the 15 passed as material type.
    EXPECT_EQ(0, std::memcmp(a.bytes.data(), head, 12));
    EXPECT_EQ(a.bytes[12], 0x33);
    EXPECT_EQ(b.bytes[12], 0x13);
    EXPECT_NE(0, std::memcmp(a.bytes.data() + 16, b.bytes.data() + 16, 16)) << "material numbers must differ";
    EXPECT_EQ(a.bytes[13] | a.bytes[14] | a.bytes[15], 0);
}

TEST(UmidBuilder, MaterialUmidUsesTheFrameRateOfTheFormAndTheTargetSize) {
    FakeGenerator gen;
    FakeMaster master;
    UmidBuilder light(gen);
    truv::UMID extended = NorlWriter::makeFreshUmid(1, 15);
    // The fake writes 32 bytes whatever size it is told, so the second half of a 64-byte target
    // must come through unchanged.
    std::vector<std::uint8_t> tail(extended.bytes.begin() + 32, extended.bytes.end());
    EXPECT_EQ(light.generateMaterialUmid(extended), 0);
    EXPECT_EQ(gen.copySize, 64u);
    EXPECT_EQ(std::vector<std::uint8_t>(extended.bytes.begin() + 32, extended.bytes.end()), tail);

    UmidBuilder full(gen, master);
    const std::uint8_t node[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(full.setNode(node), 0);
    EXPECT_EQ(gen.node[11], 12);
    truv::UMID basic;
    full.generateMaterialUmid(basic);
    EXPECT_EQ(gen.copySize, 32u);
    ASSERT_EQ(basic.bytes.size(), 32u);
    EXPECT_EQ(basic.bytes[12], 0x13);
    // The 3 is the light form's preset code; the 5 stands for the master's frame rate type 4, so
    // the rate has to be translated, not passed on as it is.
    EXPECT_EQ(gen.generated, (std::vector<std::int32_t>{3, 5}));
}

TEST(UmidBuilder, SequenceIsCopiedAtFrameZeroInModeOneOnly) {
    // The copy needs both mode 1 and frame 0: the second case breaks the frame condition, the
    // third the mode. Finalising is expected in all three.
    struct Case {
        std::int32_t mode;
        std::int64_t frame;
        bool copied;
    } cases[] = {{1, 0, true}, {1, 7, false}, {2, 0, false}};
    for (const Case& c : cases) {
        FakeGenerator gen;
        FakeMaster master;
        master.mode = c.mode;
        UmidBuilder builder(gen, master);
        truv::UMID source = NorlWriter::makeFreshUmid(0, 15);
        builder.makeBodyUmid(source, c.frame);
        EXPECT_EQ(gen.sequenceReads, c.copied ? 1 : 0) << c.mode << "/" << c.frame;
        EXPECT_EQ(master.sequence[3], c.copied ? 0x12 : 0);
        ASSERT_EQ(gen.finalized.size(), 1u);
        EXPECT_EQ(gen.finalized[0].mode, c.mode);
        EXPECT_EQ(gen.finalized[0].frame, c.frame);
    }
}

TEST(UmidBuilder, ExtendedSourceIsFinalisedAsItIs) {
    FakeGenerator gen;
    FakeMaster master;
    UmidBuilder builder(gen, master);
    builder.setNode(std::array<std::uint8_t, 12>{}.data());
    truv::UMID source = NorlWriter::makeFreshUmid(1, 15);
    // makeBodyUmid takes its source by non-const reference and can replace it, so a copy is needed
    // to show that an extended UMID is left alone.
    truv::UMID before = source;
    const truv::UMID& body = builder.makeBodyUmid(source, 3);
    EXPECT_EQ(source, before);
    ASSERT_EQ(gen.finalized.size(), 1u);
    EXPECT_EQ(gen.finalized[0].source, before.bytes);
    EXPECT_EQ(gen.finalized[0].fps, 5);
    ASSERT_EQ(body.bytes.size(), 64u);
    EXPECT_EQ(body.bytes[12], 0x33);
}

TEST(UmidBuilder, SourceThatIsNoUmidTakesTheWorkRecordsBasicUmid) {
    FakeGenerator gen;
    FakeMaster master;
    UmidBuilder builder(gen, master);
    truv::UMID source;
    source.kind = 1;
    source.bytes.assign(64, 0x01);  // length byte 0x01: no UMID
    const truv::UMID& body = builder.makeBodyUmid(source, 9);
    ASSERT_EQ(source.bytes.size(), 32u);
    EXPECT_EQ(source.kind, 0u);
    EXPECT_EQ(source.bytes[0], 0x40);
    EXPECT_EQ(source.bytes[12], 0x13);
    EXPECT_EQ(source.bytes[31], 0x40 + 31);
    ASSERT_EQ(gen.finalized.size(), 1u);
    EXPECT_EQ(gen.finalized[0].source, source.bytes);
    ASSERT_EQ(body.bytes.size(), 64u);
    // The fake filled all 64 bytes with 0xE0, so work-record bytes here mean the builder laid the
    // basic UMID over the result. Byte 12 is the exception and stays 0x33, since the body is still
    // 64 bytes long. Indexes 31 and 32 are the two sides of the seam.
    EXPECT_EQ(0, std::memcmp(body.bytes.data(), master.work.data(), 12));
    EXPECT_EQ(body.bytes[12], 0x33);
    EXPECT_EQ(body.bytes[31], 0x40 + 31);
    EXPECT_EQ(body.bytes[32], 0xE0) << "the generator's extension stays";
}

TEST(UmidBuilder, LightFormMakesNoBodyUmid) {
    FakeGenerator gen;
    UmidBuilder light(gen);
    truv::UMID source = NorlWriter::makeFreshUmid(0, 15);
    EXPECT_TRUE(light.makeBodyUmid(source, 0).bytes.empty());
    EXPECT_TRUE(gen.finalized.empty());
}

}  // namespace
