/*
 * Pins down the size and ownership rules of four buffer types: which memory a pointer refers to
 * after a resize, when a smaller request is ignored, how reserved bytes become used ones, and how
 * a write is shortened near the end. The tests share no state. Within a test the steps build on
 * one another, so later expectations depend on the fill level that earlier calls left.
 */
#include "writer/base/annulus_buffers.h"

#include <gtest/gtest.h>
#include <vector>

using namespace AnnulusFileIO;

TEST(AnnulusBuffers, BinaryBufferOwnsOrBorrows) {
    BinaryBuffer owned;
    owned.setSize(5000);
    ASSERT_NE(owned.getData(), nullptr);
    owned.getData()[4999] = 1;
    owned.setSize(0);
    EXPECT_EQ(owned.getData(), nullptr);

    std::vector<std::uint8_t> outside(10, 7);
    BinaryBuffer borrowed(outside.data(), outside.size());
    borrowed.setSize(4);
    EXPECT_EQ(borrowed.getData(), outside.data());
    EXPECT_EQ(borrowed.getSize(), 4u);
    // The address of another buffer: the owned pages go, the new ones are never freed here.
    owned.setSize(100);
    owned.setData(outside.data());
    EXPECT_TRUE(owned.isBorrowed());
    EXPECT_EQ(owned.getData(), outside.data());
}

TEST(AnnulusBuffers, PageBufferOnlyGrows) {
    AdjestBinaryBuffer pages;
    pages.setSize(8192);
    std::uint8_t* first = pages.getData();
    ASSERT_NE(first, nullptr);
    first[0] = 42;
    pages.setSize(100);
    EXPECT_EQ(pages.getData(), first);
    EXPECT_EQ(pages.getSize(), 8192u);
    EXPECT_EQ(first[0], 42);
    // Growing does not carry the contents over: the 42 stored in the first byte reads as 0
    // afterwards.
    pages.setSize(1 << 20);
    EXPECT_EQ(pages.getSize(), 1u << 20);
    EXPECT_EQ(pages.getData()[0], 0);
}

TEST(AnnulusBuffers, BodyBufferReservesCommitsAndCuts) {
    Buffer buffer(1000);
    EXPECT_FALSE(buffer.hasData());
    EXPECT_FALSE(buffer.reserve(1001));
    ASSERT_TRUE(buffer.reserve(1000));
    buffer.cancelReservation();
    EXPECT_FALSE(buffer.hasData());
    EXPECT_EQ(buffer.writeAddress(), buffer.memory());

    ASSERT_TRUE(buffer.reserve(600));
    buffer.commit();
    EXPECT_EQ(buffer.writeAddress(), buffer.memory() + 600);
    // With 600 bytes committed 400 remain, so 401 is refused and 400 fits exactly.
    EXPECT_FALSE(buffer.reserve(401));
    ASSERT_TRUE(buffer.reserve(400));
    buffer.commit();
    EXPECT_EQ(buffer.usedLength(), 1000u);
    EXPECT_FALSE(buffer.reserve(1));

    // All 1000 bytes are used, yet the buffer is not full: fullness is measured against a limit,
    // and none is set so far.
    EXPECT_FALSE(buffer.isFull());
    EXPECT_FALSE(buffer.setLimit(1001));
    ASSERT_TRUE(buffer.setLimit(1000));
    EXPECT_TRUE(buffer.isFull());
    EXPECT_EQ(buffer.getOverflow().address, nullptr);
    EXPECT_EQ(buffer.getOverflow().length, 0u);
    // A limit of 900 under 1000 used bytes leaves 100 bytes of overflow, starting at offset 900.
    ASSERT_TRUE(buffer.setLimit(900));
    EXPECT_EQ(buffer.getOverflow().address, buffer.memory() + 900);
    EXPECT_EQ(buffer.getOverflow().length, 100u);

    Buffer next(1000);
    buffer.memory()[900] = 0x5A;
    const auto overflow = buffer.getOverflow();
    next.append(overflow.address, overflow.length);
    EXPECT_TRUE(next.hasData());
    EXPECT_EQ(next.usedLength(), 100u);
    EXPECT_EQ(next.memory()[0], 0x5A);
    EXPECT_EQ(next.writeAddress(), next.memory() + 100);

    buffer.reset();
    EXPECT_FALSE(buffer.hasData());
    EXPECT_FALSE(buffer.cutSet());
    EXPECT_EQ(buffer.usedLength(), 0u);
}

TEST(AnnulusBuffers, UserDataBufferFillsToItsSize) {
    BufferUserData fill;
    fill.setSize(10);
    const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint32_t written = 0;
    fill.write(bytes, 8, written);
    EXPECT_EQ(written, 8u);
    EXPECT_FALSE(fill.isFull());
    // Room is left for 10 - 8 = 2 bytes, so this write takes two of its eight and reports that
    // count.
    fill.write(bytes, 8, written);
    EXPECT_EQ(written, 2u);
    EXPECT_TRUE(fill.isFull());
    fill.write(bytes, 8, written);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(fill.getWritePosition(), 10u);
    fill.reset();
    EXPECT_EQ(fill.getWritePosition(), 0u);
    EXPECT_FALSE(fill.hasData());
}
