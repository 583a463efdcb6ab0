/*
 * Checks the KLV wrapping byte by byte: filler sizes and fill items, both BER length forms, the
 * key chosen for each codec type, the routing of header and footer requests to makers, and the
 * stripping of DV frames. Buffers are pre-filled with marker bytes where a test has to show that
 * nothing was written outside the expected range. The DV tests build frames whose payload bytes
 * name their block, so a wrong offset shows up as a wrong value.
 */
#include "writer/recording/rec_klv_wrap.h"

#include <gtest/gtest.h>
#include <vector>
#include "writer/metafiles/rec_master_meta.h"

using namespace NorlWriter;

// The pairs sit on both sides of the 20-byte minimum: count 2028 leaves a gap of exactly 20, which
// is kept, while 2029 leaves 19 and gets 19 + 2048 = 2067. A count already on the boundary, 0
// included, needs no filler.
TEST(KlvWrap, FillerSizeReachesTheNextBoundaryWithRoomForAFillItem) {
    struct Case {
        std::uint64_t count, alignment, filler;
    } cases[] = {
        {2048, 2048, 0},     {2030, 2048, 2066}, {2000, 2048, 48}, {2028, 2048, 20}, {2029, 2048, 2067},
        {0, 2048, 0},        {65536 - 10, 65536, 65546},            {65536 + 1, 65536, 65535},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MXFWrapper::calcFillerSize(c.count, c.alignment), c.filler) << c.count << " / " << c.alignment;
}

TEST(KlvWrap, FillItemsFillExactlyTheirSize) {
    // 0xAA appears neither in the fill key nor in the zeroed value, so a byte that still holds it
    // was not written.
    std::vector<std::uint8_t> buf(200, 0xAA);
    EXPECT_EQ(MXFWrapper::setFiller(0, buf.data()), 0u);
    EXPECT_EQ(buf[0], 0xAA);
    // The two ends of the refused range; size 0 is a success that writes nothing.
    for (std::uint64_t bad : {1u, 19u}) EXPECT_EQ(MXFWrapper::setFiller(bad, buf.data()), 0x85000006u);
    EXPECT_EQ(buf[0], 0xAA);

    // The smallest item is a bare head with length 0, so byte 20 must keep its marker.
    ASSERT_EQ(MXFWrapper::setFiller(20, buf.data()), 0u);
    EXPECT_TRUE(std::equal(kFillItemKey, kFillItemKey + 16, buf.begin()));
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin() + 16, buf.begin() + 21),
              (std::vector<std::uint8_t>{0x83, 0, 0, 0, 0xAA}));

    // Marked again, so that the zeros found below must come from this call.
    std::fill(buf.begin(), buf.end(), 0xAA);
    ASSERT_EQ(MXFWrapper::setFiller(150, buf.data()), 0u);
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin() + 16, buf.begin() + 20), (std::vector<std::uint8_t>{0x83, 0, 0, 130}));
    EXPECT_TRUE(std::all_of(buf.begin() + 20, buf.begin() + 150, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(buf[150], 0xAA);
}

TEST(KlvWrap, BerLengthHasAFourAndAnEightByteForm) {
    std::uint8_t out[8]{};
    EXPECT_EQ(MXFWrapper::writeBerLength(out, 0x123456), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{0x83, 0x12, 0x34, 0x56}));
    // The 8-byte form carries 7 length bytes, so the top byte 0x01 is lost and the output goes on
    // with 0x02.
    EXPECT_EQ(MXFWrapper::writeBerLength(out, 0x0102030405060708ull, 8), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8),
              (std::vector<std::uint8_t>{0x87, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}));
}

TEST(KlvWrap, PictureElementsTakeTheKeyOfTheClipsWriterKind) {
    struct Case {
        std::int32_t type;
        std::uint8_t key12, key14;  // the bytes that tell the kinds apart; 0 for no key
    } cases[] = {{1, 0x15, 0x40}, {2, 0x15, 0x40}, {3, 0x05, 0x01}, {5, 0x05, 0x01}, {6, 0x15, 0x05},
                 {24, 0x15, 0x05}, {25, 0x15, 0x05}, {28, 0x15, 0x05}, {0, 0, 0}, {29, 0, 0}};
    // Types 0 and 29 stand for values outside the known kinds and must be refused with the no-key
    // code.
    for (const auto& c : cases) {
        MasterMetadata::TRUVKOBMasterMetadataEx meta;
        meta.setType(static_cast<MasterMetadata::VideoCodecType>(c.type));
        VideoMXFWrapper wrapper;
        wrapper.attachMasterMetadata(&meta);
        const std::uint8_t data[3] = {7, 8, 9};
        const std::uint32_t length = 3;
        // 16 key bytes, 4 length bytes and 3 data bytes.
        std::uint8_t out[23]{};
        const std::uint32_t rc = wrapper.pictureElement(data, &length, out);
        if (c.key12 == 0) {
            EXPECT_EQ(rc, 0x85000002u) << c.type;
            continue;
        }
        ASSERT_EQ(rc, 0u) << c.type;
        EXPECT_EQ(out[12], c.key12) << c.type;
        EXPECT_EQ(out[14], c.key14) << c.type;
        EXPECT_EQ(std::vector<std::uint8_t>(out + 16, out + 23), (std::vector<std::uint8_t>{0x83, 0, 0, 3, 7, 8, 9}));
    }
}

TEST(KlvWrap, DataItemsBelongToTheDvKindOnly) {
    const std::uint8_t data[2] = {1, 2};
    const std::uint32_t length = 2;
    std::uint8_t out[22]{};
    for (std::int32_t type : {1, 2, 3, 6}) {
        MasterMetadata::TRUVKOBMasterMetadataEx meta;
        meta.setType(static_cast<MasterMetadata::VideoCodecType>(type));
        VideoMXFWrapper wrapper;
        wrapper.attachMasterMetadata(&meta);
        const std::uint32_t rc = wrapper.dataItem(data, &length, out);
        // Types 1 and 2 pass; 3 and 6 have a picture key yet must still be refused here.
        EXPECT_EQ(rc, type <= 2 ? 0u : 0x85000002u) << type;
        if (rc == 0) {
            EXPECT_TRUE(std::equal(kDvDataItemKey, kDvDataItemKey + 16, out));
        }
    }
    // A length the 3-byte BER form cannot carry is refused rather than written short.
    MasterMetadata::TRUVKOBMasterMetadataEx meta;
    // Type 6 has a picture key, so the refusal below can come from the length alone.
    meta.setType(static_cast<MasterMetadata::VideoCodecType>(6));
    VideoMXFWrapper wrapper;
    wrapper.attachMasterMetadata(&meta);
    // Far longer than the real data, which is harmless because the length is refused before
    // anything is copied.
    const std::uint32_t huge = 1u << 24;
    // Tested against 0, since the exact code is a constant local to the .cpp file.
    EXPECT_NE(wrapper.pictureElement(data, &huge, out), 0u);
}

TEST(KlvWrap, HeaderAndFooterSlotsNeedAMaker) {
    VideoMXFWrapper wrapper;
    std::uint64_t size = 0;
    EXPECT_EQ(wrapper.clipHeader(1, 0, nullptr, size), 0x85000001u);

    struct Maker : HeaderFooterMaker {
        std::uint32_t header(std::int32_t kind, std::int32_t channel, std::uint8_t*, std::uint64_t& size) override {
            // Folds kind and channel into the size, so 1012 proves that kind 1 and channel 2
            // arrived unchanged.
            size = 1000u + kind * 10u + channel;
            return 0;
        }
        std::uint32_t footer(std::int32_t, std::int32_t, std::uint8_t*, std::uint64_t& size) override {
            size = 7;
            return 0;
        }
    };
    // The video wrapper's clip slots run on its own implementation, so the maker has to be set
    // there and not through impl().
    wrapper.ownImpl().setMakers(std::make_unique<Maker>(), nullptr);
    EXPECT_EQ(wrapper.clipHeader(1, 2, nullptr, size), 0u);
    EXPECT_EQ(size, 1012u);
    EXPECT_EQ(wrapper.clipFooter(1, 0, nullptr, size), 0u);
    EXPECT_EQ(size, 7u);
    // Component requests go to the base implementation, which was given no maker.
    EXPECT_EQ(wrapper.componentHeader(4, 0, nullptr, size), 0x85000001u);
}

namespace {

// A DV frame whose every payload byte tells its sequence and block.
std::vector<std::uint8_t> dvFrame(int sequences) {
    // Payload bytes hold the block's number within the frame, modulo 256, and the three ID bytes
    // hold 0xEE, so a copy that includes the ID is noticed.
    std::vector<std::uint8_t> frame(12000u * sequences);
    for (int s = 0; s < sequences; ++s)
        for (int b = 0; b < 150; ++b)
            for (int k = 0; k < 80; ++k) frame[12000u * s + 80u * b + k] = static_cast<std::uint8_t>(k < 3 ? 0xEE : (s * 150 + b) & 0xFF);
    return frame;
}

}  // namespace

TEST(KlvWrap, DvFramesAreStrippedToVideoAndAuxiliaryPayloads) {
    std::vector<std::uint8_t> video(kDvVideoBufferSize), aux(kDvAuxBufferSize);
    std::uint32_t videoLength = 0, auxLength = 0;
    auto frame = dvFrame(12);
    ASSERT_EQ(extractDvVideo(frame.data(), frame.size(), 1, video.data(), videoLength, aux.data(), auxLength), 0u);
    EXPECT_EQ(videoLength, 124740u);
    EXPECT_EQ(auxLength, 2772u);
    EXPECT_EQ(aux[0], 3);         // first VAUX block of sequence 0
    // Each sequence gives 3 x 77 = 231 auxiliary bytes, so index 231 starts sequence 1.
    EXPECT_EQ(aux[231], 150 + 3);  // first VAUX block of sequence 1
    // Blocks 0 to 2 are skipped, 3 to 5 are auxiliary and 6 is audio, which makes block 7 the
    // first video block.
    EXPECT_EQ(video[0], 7);        // behind the first audio block
    EXPECT_EQ(video[15 * 77], 23);  // behind the second audio block
    EXPECT_EQ(video[76], 7);         // 77 payload bytes a block, the block ID left behind
    EXPECT_EQ(video[77], 8);

    frame = dvFrame(10);
    // Rate type 2 has 10 sequences, so the buffers sized for 12 are filled in part.
    ASSERT_EQ(extractDvVideo(frame.data(), frame.size(), 2, video.data(), videoLength, aux.data(), auxLength), 0u);
    EXPECT_EQ(videoLength, 10u * 135 * 77);
}

TEST(KlvWrap, DvFramesThatCannotHoldTheirSequencesAreRefused) {
    std::vector<std::uint8_t> video(kDvVideoBufferSize), aux(kDvAuxBufferSize);
    std::uint32_t videoLength = 0, auxLength = 0;
    // One byte above the largest frame, so that even the over-long case points at real memory.
    std::vector<std::uint8_t> big(144001);
    // Too long, empty, or one byte short of the sequences the rate needs; the last two have the
    // full size and fail because of their rate.
    struct Case {
        std::uint64_t length;
        std::int32_t fps;
    } cases[] = {{144001, 1}, {0, 1}, {144000 - 1, 1}, {12000 * 12 - 1, 6}, {120000 - 1, 2}, {144000, 4}, {144000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(extractDvVideo(big.data(), c.length, c.fps, video.data(), videoLength, aux.data(), auxLength),
                  0x85000011u)
            << c.length << " at " << c.fps;
    EXPECT_EQ(extractDvVideo(big.data(), 120000, 7, video.data(), videoLength, aux.data(), auxLength), 0u);
}
