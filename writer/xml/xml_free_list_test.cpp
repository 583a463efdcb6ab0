/*
 * Tests the memory pool and the XMLString type that draws on it. The tests share the static pool
 * of context 0, and SetUp initializes it again over a zeroed area, so each test starts with one
 * free block. Expectations are exact byte counts: blockSizeOf is negative for a block in use, and
 * a request takes 20 bytes on top of its own size. A change to the block layout or the rounding
 * therefore shows up here first.
 */
#include "writer/metalib/xml_free_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "writer/xml/xml_string.h"

namespace {

// Size of the single free block in a fresh pool; the requests below are derived from it.
constexpr std::int32_t kFirstBlock = 130952;

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Elements of eight bytes give the area the alignment that the first test checks for user
        // pointers.
        area_.assign(XMLFreeList::kWorkBufferSize / 8, 0);
        pool().initialize(0, area_.data(), XMLFreeList::kWorkBufferSize);
    }
    static XMLFreeList& pool() { return XMLFreeList::context(0); }
    std::vector<std::uint64_t> area_;
};

TEST_F(PoolTest, ZeroBytesTakeTheSmallestBlockAndUserBytesAreAligned) {
    void* p = pool().allocate(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pool().blockSizeOf(p), -24);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(pool().stats().bytesInUse, 24u);
}

// A free block more than 23 bytes larger than the request is split; otherwise it goes whole.
TEST_F(PoolTest, SplitsOnlyWhenTheRemainderHoldsABlock) {
    // The first request, 130908, needs 130928 with its 20 bytes of overhead and leaves 24, enough
    // for a block, so the pool splits. The second, 130916, needs 130936 and leaves 16, so the
    // whole block goes out and no free one remains.
    struct Case {
        std::size_t request;
        std::int32_t blockSize;
        std::size_t freeBlocks;
    } cases[] = {
        {kFirstBlock - 24 - 20, -(kFirstBlock - 24), 1},
        {kFirstBlock - 16 - 20, -kFirstBlock, 0},
    };
    for (const Case& c : cases) {
        // Initializes the pool again so that each case meets an untouched first block.
        SetUp();
        void* p = pool().allocate(c.request);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(pool().blockSizeOf(p), c.blockSize) << c.request;
        EXPECT_EQ(pool().freeBlockCount(), c.freeBlocks) << c.request;
    }
}

TEST_F(PoolTest, NeighboursCoalesceInEitherOrder) {
    for (bool aFirst : {true, false}) {
        SetUp();
        void* a = pool().allocate(100);
        void* b = pool().allocate(200);
        void* keep = pool().allocate(8);
        pool().release(aFirst ? a : b);
        pool().release(aFirst ? b : a);
        pool().release(keep);
        EXPECT_EQ(pool().freeBlockCount(), 1u);
        EXPECT_EQ(pool().stats().bytesInUse, 0u);
        // Only a completely merged pool can serve this request: with 20 bytes of overhead it needs
        // the whole first block.
        void* whole = pool().allocate(kFirstBlock - 20);
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(pool().blockSizeOf(whole), -kFirstBlock);
    }
}

TEST_F(PoolTest, ReleasingTwiceOrAForeignPointerChangesNothing) {
    void* a = pool().allocate(40);
    pool().release(a);
    // Taken after the valid release, so neither of the two calls that follow may raise the count.
    auto before = pool().stats();
    pool().release(a);
    int outside = 0;
    pool().release(&outside);
    EXPECT_EQ(pool().stats().releases, before.releases);
    EXPECT_EQ(pool().freeBlockCount(), 1u);
}

TEST_F(PoolTest, ExhaustionWithoutUnwindPointFreesOnlyTemporaries) {
    void* keptBlock = pool().allocate(64);
    void* keptCell = pool().allocateStringObject();
    std::uint32_t keptBytes = pool().stats().bytesInUse;
    // What was allocated before this call counts as persistent and must survive; what comes after
    // is temporary.
    pool().setPersistentMarking(0);
    void* tempBlock = pool().allocate(64);
    void* tempCell = pool().allocateStringObject();
    void* tempBuffer = pool().allocateStringBuffer(128);
    // More than the whole first block, so it cannot succeed. With no unwinding point it returns
    // null after dropping the temporaries.
    EXPECT_EQ(pool().allocate(200000), nullptr);
    EXPECT_NE(tempBlock, nullptr);
    EXPECT_EQ(pool().stats().bytesInUse, keptBytes);  // the temporary block and the buffer chunk
    EXPECT_FALSE(pool().cellInUse(tempCell));
    EXPECT_FALSE(pool().cellInUse(tempBuffer));
    EXPECT_LT(pool().blockSizeOf(keptBlock), 0);
    EXPECT_TRUE(pool().isPersistent(keptBlock));
    EXPECT_TRUE(pool().cellInUse(keptCell));
}

TEST_F(PoolTest, ExhaustionUnwindsToTheInnermostPointThenTheOuter) {
    // 97, 98 and 99 mark places that must not be reached. The inner failure makes runGuarded
    // return false, which records 2, and the next failure ends the outer call.
    std::vector<int> trace;
    bool outer = pool().runGuarded([&] {
        bool inner = pool().runGuarded([&] {
            trace.push_back(1);
            pool().allocate(200000);
            trace.push_back(99);
        });
        trace.push_back(inner ? 98 : 2);
        pool().allocate(200000);
        trace.push_back(97);
    });
    EXPECT_FALSE(outer);
    EXPECT_EQ(trace, (std::vector<int>{1, 2}));
    EXPECT_FALSE(pool().popJumpBuffer());  // both nodes are gone
}

TEST_F(PoolTest, CompactionReturnsEmptyChunksAndKeepsBusyOnes) {
    std::vector<void*> cells;
    // Fills one chunk exactly, so a single cell left in use is enough to hold it back.
    for (unsigned i = 0; i < XMLFreeList::kCellsPerChunk; ++i) cells.push_back(pool().allocateStringObject());
    std::uint32_t inUse = pool().stats().bytesInUse;
    for (unsigned i = 0; i + 1 < cells.size(); ++i) pool().releaseCell(cells[i]);
    EXPECT_FALSE(pool().compactCellCaches(false));
    EXPECT_TRUE(pool().cellInUse(cells.back()));
    EXPECT_EQ(pool().stats().bytesInUse, inUse);
    pool().releaseCell(cells.back());
    EXPECT_TRUE(pool().compactCellCaches(false));
    EXPECT_EQ(pool().stats().bytesInUse, 0u);
}

TEST_F(PoolTest, StringGrowsPastItsCellToThreeTimes128) {
    XMLString s("", false);  // capacity 128: a buffer cell
    ASSERT_EQ(s.capacity(), 128u);
    // Kept only to ask the pool about the old cell; the text must not be read through it after
    // append.
    const char* cell = s.data();
    std::string text(129, 'x');
    s.append(text.data(), 129);
    EXPECT_EQ(s.capacity(), 384u);
    EXPECT_EQ(s.length(), 129u);
    EXPECT_FALSE(pool().cellInUse(cell));
}

TEST_F(PoolTest, StringEditsKeepCharacterCounts) {
    XMLString empty;
    EXPECT_STREQ(empty.c_str(), "");
    XMLString s("a\xC3\xA9z", true);  // "aéz"
    EXPECT_EQ(s.length(), 4u);
    EXPECT_EQ(s.characters(), 3u);
    // Positions count characters, not bytes: this removes both bytes of the accented letter.
    s.erase(1, 1);
    EXPECT_STREQ(s.c_str(), "az");
    // The argument is the string itself, so prepend has to cope with a source that it is changing.
    s.prepend(s);
    EXPECT_STREQ(s.c_str(), "azaz");
    // The count runs past the end and is cut there: only the last z goes.
    s.erase(3, 10);
    EXPECT_STREQ(s.c_str(), "aza");
    EXPECT_EQ(s.characters(), 3u);
    XMLString copy(s);
    EXPECT_TRUE(copy.equals(s));
    EXPECT_TRUE(XMLString("XmL", true).equalsIgnoreCase("xml"));
}

TEST_F(PoolTest, StringCharacterClassTests) {
    EXPECT_TRUE(XMLString(" \t\r\n", true).isWhitespace());
    EXPECT_FALSE(XMLString("", true).isWhitespace());
    EXPECT_TRUE(XMLString("-//W3C//DTD x 1.0//EN", true).isPubidChars());
    EXPECT_FALSE(XMLString("a{b", true).isPubidChars());
    EXPECT_TRUE(XMLString("_a.b-c:\xC3\xA9", true).isName());
    EXPECT_FALSE(XMLString("1abc", true).isName());
    // The bare name is refused in capitals too, but a longer target may begin with it.
    EXPECT_FALSE(XMLString("XML", true).isPITarget());
    EXPECT_TRUE(XMLString("xml-stylesheet", true).isPITarget());
}

}  // namespace
