#include "core/movie/zq7_handles.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include "core/util/assertion.h"

using namespace lumbra;

namespace {

// Needs no content, as the handle only stores the address and passes it to the closer.
struct Fake {};

}  // namespace

TEST(ZQPlatformTable, StreamSlots) {
    const zq7_init t = makeStreamPlatformTable();
    EXPECT_EQ(t.read_alt, nullptr);
    std::istringstream in(std::string(1000, 'a'));
    void* s = &in;

    char buffer[100];
    uint64_t done = 0;
    ASSERT_EQ(t.seek(s, 960, 0), 0);
    EXPECT_EQ(t.read(s, buffer, 100, &done), 0);
    // 1000 - 960 leaves 40 of the 100 bytes asked for; the read still returns 0, and only the
    // count tells that it was short.
    EXPECT_EQ(done, 40u);
    // The failed state of the short read is cleared before the next read.
    ASSERT_EQ(t.seek(s, 0, 0), 0);
    EXPECT_EQ(t.read(s, buffer, 10, &done), 0);
    EXPECT_EQ(done, 10u);
    EXPECT_EQ(t.read(nullptr, buffer, 10, &done), 1);
    EXPECT_EQ(t.read(s, nullptr, 10, &done), 1);

    ASSERT_EQ(t.seek(s, 300, 0), 0);
    // 3 is no known origin: the call succeeds without moving, which the position of 300 below
    // confirms.
    EXPECT_EQ(t.seek(s, 5, 3), 0);
    uint64_t value = 0;
    ASSERT_EQ(t.tell(s, &value), 0);
    EXPECT_EQ(value, 300u);
    ASSERT_EQ(t.size(s, &value), 0);
    EXPECT_EQ(value, 1000u);
    ASSERT_EQ(t.tell(s, &value), 0);
    EXPECT_EQ(value, 300u);
    // 300 - 10 = 290, passed as a wrapped unsigned value.
    EXPECT_EQ(t.seek(s, static_cast<uint64_t>(-10), 1), 0);
    ASSERT_EQ(t.tell(s, &value), 0);
    EXPECT_EQ(value, 290u);
    // 2000 bytes back from the end at 1000 lies before the start, so the stream fails and the slot
    // returns its stream error code.
    EXPECT_EQ(t.seek(s, static_cast<uint64_t>(-2000), 2), 257);
    EXPECT_EQ(t.size(nullptr, &value), 1);
    EXPECT_EQ(t.tell(s, nullptr), 1);
}

TEST(ZQPlatformTable, MemoryAndStringSlotsRefuseTooSmallDestinations) {
    const zq7_init t = makeStreamPlatformTable();
    char dst[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(t.copy_string(nullptr, dst, 4, "abc", 10), dst);
    EXPECT_STREQ(dst, "abc");
    // Four characters and a terminator need 5 bytes. In the next call the count of 2 cuts the
    // source, so a long text fits.
    EXPECT_EQ(t.copy_string(nullptr, dst, 4, "abcd", 10), nullptr);
    EXPECT_EQ(t.copy_string(nullptr, dst, 4, "abcdef", 2), dst);
    EXPECT_STREQ(dst, "ab");
    EXPECT_LT(t.compare_string(nullptr, "ab", "ac", 5), 0);
    EXPECT_EQ(t.compare_string(nullptr, "ab\0x", "ab\0y", 4), 0);
    // Read as signed char, 0xFF would be -1 and sort below 1; the slot must compare unsigned
    // bytes.
    const unsigned char hi[] = {0xFF}, lo[] = {0x01};
    EXPECT_GT(t.compare_memory(nullptr, hi, lo, 1), 0);

    char buffer[8] = "abcdefg";
    EXPECT_EQ(t.copy_memory(nullptr, buffer, 4, "0123456", 5), nullptr);
    EXPECT_EQ(t.copy_memory(nullptr, buffer, 8, "01", 2), buffer);
    EXPECT_EQ(t.move_memory(nullptr, buffer + 1, 7, buffer, 3), buffer + 1);
    // The buffer holds "01cdefg" after the copy. Moving "01c" up by one overlaps its source and
    // must give "001c"; a naive forward copy would repeat the first byte.
    EXPECT_EQ(std::string(buffer, 4), "001c");
    EXPECT_EQ(t.move_memory(nullptr, buffer, 8, nullptr, 0), buffer);
    EXPECT_EQ(t.move_memory(nullptr, buffer, 2, buffer, 3), nullptr);
    EXPECT_EQ(t.fill_memory(nullptr, buffer, 'z', 2), buffer);
    EXPECT_EQ(buffer[1], 'z');
    void* block = t.alloc(nullptr, 16);
    EXPECT_NE(block, nullptr);
    t.free(nullptr, block);
}

TEST(ZQHandles, ContextOverTheRealLibrary) {
    ZQHandle_zq7_com_t context = createZQContext();
    EXPECT_FALSE(context.empty());
}

TEST(ZQHandles, OpeningChecksTheCodeAndClosesOnce) {
    // Static, so that the lambda without captures can name it.
    static Fake object;
    std::vector<std::string> log;
    ZQHandle<Fake> handle([&](Fake*) {
        log.push_back("close");
        return zq7_retcode{0};
    });
    try {
        handle.initialise(
            [](Fake** out) {
                *out = &object;
                // A handle is stored along with a code outside the accepted list. initialise takes
                // ownership before it checks the code, so the object still has an owner after the
                // exception.
                return zq7_retcode{4096};
            },
            {0});
        ADD_FAILURE() << "refused open accepted";
    } catch (const util::assertion_failure& e) {
        EXPECT_STREQ(e.what(), "assertion failure: initialise succeeded");
    }
    { ZQHandle<Fake> copy = handle; }
    // Neither the refusal nor the end of the copy closes anything, as the first handle still
    // shares the object.
    EXPECT_TRUE(log.empty());
    // Assignment drops the last owner. The old closer runs, because it was copied into the shared
    // pointer's deleter and does not depend on the handle's replaced closer.
    handle = ZQHandle<Fake>([](Fake*) { return zq7_retcode{0}; });
    EXPECT_EQ(log, std::vector<std::string>{"close"});

    // An accepted absence leaves the handle empty and closes nothing.
    ZQHandle<Fake> absent([&](Fake*) {
        log.push_back("absent closed");
        return zq7_retcode{0};
    });
    EXPECT_EQ(absent.initialise([](Fake**) { return zq7_retcode{512}; }, {0, 512}), 512u);
    EXPECT_TRUE(absent.empty());
}

TEST(ZQHandles, SubHandleKeepsItsPlayHandleOpenAndClosesFirst) {
    static int playObject, metaObject;
    std::vector<std::string> log;
    // Held by pointer so that the test can end each handle at a chosen moment.
    auto play = std::make_unique<ZQHandle_zq7_play_t>([&](zq7_play_t*) {
        log.push_back("close play");
        return zq7_retcode{0};
    });
    play->initialise(
        [](zq7_play_t** out) {
            *out = reinterpret_cast<zq7_play_t*>(&playObject);
            return zq7_retcode{0};
        },
        {0});
    auto meta = std::make_unique<ZQSubHandle<int>>(*play, [&](zq7_play_t* parent, int* p) {
        log.push_back(parent == reinterpret_cast<zq7_play_t*>(&playObject) && p == &metaObject ? "close meta"
                                                                                               : "close wrong");
        return zq7_retcode{0};
    });
    meta->initialise(
        [](int** out) {
            *out = &metaObject;
            return zq7_retcode{0};
        },
        {0, 512});
    // The sub-handle has its own copy of the play handle, so ending this one closes nothing yet.
    play.reset();
    EXPECT_TRUE(log.empty());
    meta.reset();
    // The order matters because the sub-handle's closer is given the play handle, which must still
    // be open then.
    EXPECT_EQ(log, (std::vector<std::string>{"close meta", "close play"}));
}
