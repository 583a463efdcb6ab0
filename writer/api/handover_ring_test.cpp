// The worker's view of the hand-over ring: bytes read in place, their space held until released.
#include "writer/api/clip_writer_impl.h"
#include "testing/writeraccess/clip_writer_access.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace NorlWriter;

namespace {

std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return out;
}

// Views until `n` bytes are read, each released before the next; the sizes of the views.
std::vector<std::int32_t> drain(DataBuffer& ring, std::uint32_t n, std::uint32_t limit, std::vector<std::uint8_t>& out) {
    std::vector<std::int32_t> sizes;
    std::uint32_t got = 0;
    while (got < n) {
        const std::uint8_t* at = nullptr;
        const std::int32_t v = ring.view(at, std::min(limit, n - got));
        if (v <= 0) break;
        out.insert(out.end(), at, at + v);
        sizes.push_back(v);
        got += static_cast<std::uint32_t>(v);
    }
    ring.release();
    return sizes;
}

}  // namespace

TEST(HandOverRing, ViewsReadEveryByteInOrderAndNeverAcrossTheEnd) {
    constexpr std::uint32_t kHead = DataBuffer::kSize - 100;
    const std::vector<std::uint8_t> first = pattern(kHead, 1), second = pattern(300, 2);
    DataBuffer ring;
    std::uint32_t written = 0;
    ASSERT_TRUE(ring.write(first.data(), kHead, &written, 90000));
    std::vector<std::uint8_t> read;
    const std::vector<std::int32_t> sizes = drain(ring, kHead - 50, 1u << 20, read);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), first.begin()));
    EXPECT_EQ(sizes.front(), 1 << 20);
    EXPECT_EQ(ring.count(), 50u);

    // A ring that still holds bytes wraps: the first view ends at the ring's end, the next starts
    // at its beginning.
    ASSERT_TRUE(ring.write(second.data(), 300, &written, 90000));
    read.clear();
    EXPECT_EQ(drain(ring, 350, 1u << 20, read), (std::vector<std::int32_t>{150, 200}));
    std::vector<std::uint8_t> expected(first.end() - 50, first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(read, expected);

    // An emptied ring starts again at its beginning.
    EXPECT_EQ(ring.count(), 0u);
    ASSERT_TRUE(ring.write(second.data(), 300, &written, 90000));
    read.clear();
    EXPECT_EQ(drain(ring, 300, 1u << 20, read), (std::vector<std::int32_t>{300}));
    EXPECT_EQ(read, second);

    ring.setEndOfData();
    const std::uint8_t* at = nullptr;
    EXPECT_EQ(ring.view(at, 16), -1);
}

TEST(HandOverRing, ViewedBytesKeepTheirSpaceUntilReleased) {
    const std::vector<std::uint8_t> full = pattern(DataBuffer::kSize, 3), more = pattern(4096, 4);
    DataBuffer ring;
    std::uint32_t written = 0;
    ASSERT_TRUE(ring.write(full.data(), DataBuffer::kSize, &written, 90000));
    const std::uint8_t* at = nullptr;
    ASSERT_EQ(ring.view(at, 1u << 20), 1 << 20);

    // While the view is out the writer finds no room, so the viewed bytes cannot be overwritten.
    int waits = 0;
    ClipWriterTestAccess::setSpaceWait(ring, [&](Util::Event&, std::uint32_t) {
        ++waits;
        return false;
    });
    EXPECT_FALSE(ring.write(more.data(), 4096, &written, 90000));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(std::memcmp(at, full.data(), 1u << 20), 0);

    // Its release wakes a blocked writer.
    ClipWriterTestAccess::setSpaceWait(ring, [&](Util::Event& space, std::uint32_t) {
        ++waits;
        ring.release();
        return space.lock(0);
    });
    EXPECT_TRUE(ring.write(more.data(), 4096, &written, 90000));
    EXPECT_EQ(written, 4096u);
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(ring.count(), DataBuffer::kSize - (1u << 20) + 4096);

    // A plain read after a view starts behind the viewed bytes.
    ASSERT_EQ(ring.view(at, 8), 8);
    std::uint8_t next[8];
    ASSERT_EQ(ring.read(next, 8), 8);
    EXPECT_EQ(std::memcmp(next, full.data() + (1u << 20) + 8, 8), 0);
}

TEST(HandOverRing, AViewWaitsUntilAPictureIsWholeAndAPartialReleaseKeepsTheRest) {
    const std::vector<std::uint8_t> bytes = pattern(600000, 5);
    DataBuffer ring;
    std::uint32_t written = 0;
    ASSERT_TRUE(ring.write(bytes.data(), 1000, &written, 90000));
    const std::uint8_t* at = nullptr;
    ASSERT_EQ(ring.view(at, 1u << 20), 1000);

    // 900 bytes read, 100 left: the next view must hold 500 000 from there, written in pieces.
    ring.release(900);
    std::thread writer([&] {
        std::uint32_t n = 0;
        for (std::uint32_t done = 1000; done < bytes.size(); done += 50000)
            ring.write(bytes.data() + done, std::min<std::uint32_t>(50000, bytes.size() - done), &n, 90000);
    });
    const std::int32_t got = ring.view(at, 1u << 20, 500000);
    ASSERT_GE(got, 500000);
    EXPECT_EQ(std::memcmp(at, bytes.data() + 900, static_cast<std::size_t>(got)), 0);
    writer.join();
    ring.release();
    EXPECT_EQ(ring.count(), bytes.size() - 900 - static_cast<std::uint32_t>(got));
}

TEST(HandOverRing, AViewDoesNotWaitForBytesBehindTheRingsEnd) {
    constexpr std::uint32_t kHead = DataBuffer::kSize - 100;
    const std::vector<std::uint8_t> bytes = pattern(kHead, 6);
    DataBuffer ring;
    std::uint32_t written = 0;
    ASSERT_TRUE(ring.write(bytes.data(), kHead, &written, 90000));
    std::vector<std::uint8_t> read;
    drain(ring, kHead - 50, 1u << 20, read);
    ASSERT_TRUE(ring.write(bytes.data(), 300, &written, 90000));
    const std::uint8_t* at = nullptr;
    // 150 bytes to the ring's end, 200 at its beginning: 1 000 can never lie in one piece here.
    EXPECT_EQ(ring.view(at, 1u << 20, 1000), 150);

    // A view that waits for more than will ever come ends with what is left when the data ends.
    ring.release();
    std::thread end([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ring.setEndOfData();
    });
    EXPECT_EQ(ring.view(at, 1u << 20, 1000), 200);
    end.join();
}

// The writer's side without a second copy: a chunk staged in the ring is invisible to the reader
// until its write, which then copies nothing; any other write gives the staged room up.
TEST(HandOverRing, StagedBytesReachTheReaderOnlyWithTheirWriteAndInPlace) {
    const std::vector<std::uint8_t> bytes = pattern(70000, 7), other = pattern(100, 8);
    auto ring = std::make_shared<DataBuffer>();
    std::uint8_t* area = ring->stage(70000);
    ASSERT_NE(area, nullptr);
    std::memcpy(area, bytes.data(), bytes.size());
    EXPECT_EQ(ring->count(), 0u);
    std::uint32_t written = 0;
    ASSERT_TRUE(ring->write(area, 70000, &written, 90000));
    EXPECT_EQ(written, 70000u);
    const std::uint8_t* at = nullptr;
    ASSERT_EQ(ring->view(at, 1u << 20), 70000);
    EXPECT_EQ(at, area);
    EXPECT_EQ(std::memcmp(at, bytes.data(), bytes.size()), 0);

    // Staged, then a write of other bytes: they land where the staged ones were, and the stale
    // pointer is copied from like any caller's memory.
    area = ring->stage(100);
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(ring->write(other.data(), 100, &written, 90000));
    ring->release();
    ASSERT_EQ(ring->view(at, 1u << 20), 100);
    EXPECT_EQ(std::memcmp(at, other.data(), 100), 0);

    // No room in one piece (or a ring that ended): nothing is staged.
    ring->release();
    EXPECT_EQ(ring->stage(DataBuffer::kSize + 1), nullptr);
    ring->setEndOfData();
    EXPECT_EQ(ring->stage(16), nullptr);
}

// Elements the reader took in place stay in the ring, and hold their room, until their last buffer
// goes; bytes outside the present view are never kept.
TEST(HandOverRing, KeptElementsHoldTheirRoomUntilTheirBuffersGo) {
    const std::vector<std::uint8_t> full = pattern(DataBuffer::kSize, 9);
    auto ring = std::make_shared<DataBuffer>();
    std::uint32_t written = 0;
    ASSERT_TRUE(ring->write(full.data(), 1u << 20, &written, 90000));
    const std::uint8_t* at = nullptr;
    ASSERT_EQ(ring->view(at, 1u << 20), 1 << 20);
    EXPECT_EQ(ring->keep(full.data(), 100), nullptr);
    EXPECT_EQ(ring->keep(at + (1u << 20) - 10, 11), nullptr);
    TRUVSource2::Buffer picture = ring->keep(at + 1000, 5000);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->data(), at + 1000);
    ring->release();
    EXPECT_EQ(ring->count(), 0u);
    EXPECT_EQ(ring->heldByKept(), (1u << 20) - 1000);

    // The writer fills the rest of the ring and finds no room over the kept bytes.
    ClipWriterTestAccess::setSpaceWait(*ring, [](Util::Event&, std::uint32_t) { return false; });
    EXPECT_FALSE(ring->write(full.data(), DataBuffer::kSize, &written, 90000));
    EXPECT_EQ(written, DataBuffer::kSize - ((1u << 20) - 1000));
    EXPECT_EQ(std::memcmp(picture->data(), full.data() + 1000, 5000), 0);
    picture.reset();
    EXPECT_EQ(ring->heldByKept(), 0u);
}

// Nobody waits for ever: a reader that waits for data while the writer waits for room that kept
// elements hold moves them out of the ring, and both go on.
TEST(HandOverRing, AWriterWaitingForKeptRoomGetsItFromAWaitingReader) {
    const std::vector<std::uint8_t> bytes = pattern(DataBuffer::kSize, 10);
    auto ring = std::make_shared<DataBuffer>();
    std::uint32_t written = 0;
    constexpr std::uint32_t kHead = 8u << 20;
    ASSERT_TRUE(ring->write(bytes.data(), kHead, &written, 90000));
    const std::uint8_t* at = nullptr;
    ASSERT_EQ(ring->view(at, kHead), static_cast<std::int32_t>(kHead));
    TRUVSource2::Buffer kept = ring->keep(at, 4u << 20);
    ASSERT_NE(kept, nullptr);
    ring->release();
    std::thread writer([&] {
        std::uint32_t n = 0;
        ring->write(bytes.data() + kHead, DataBuffer::kSize - kHead, &n, 90000);
        ring->write(bytes.data(), 4u << 20, &n, 90000);
    });
    // The ring's end, then 4 MiB at its beginning, where only the kept room can take them.
    std::vector<std::uint8_t> read;
    for (const std::uint32_t n : {DataBuffer::kSize - kHead, 4u << 20}) {
        const std::int32_t v = ring->view(at, n, n);
        ASSERT_EQ(v, static_cast<std::int32_t>(n));
        read.insert(read.end(), at, at + v);
        ring->release();
    }
    writer.join();
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + (DataBuffer::kSize - kHead), bytes.begin() + kHead));
    EXPECT_TRUE(std::equal(read.begin() + (DataBuffer::kSize - kHead), read.end(), bytes.begin()));
    EXPECT_EQ(std::memcmp(kept->data(), bytes.data(), 4u << 20), 0);
    EXPECT_EQ(ring->heldByKept(), 0u);
}
