/*
 * Tests a read chain in which a threaded source hands out its input block by block, an optional
 * tee copies the bytes to a writer, and a filter on top reports progress. Bytes come from
 * MemorySource or a real file, pass up through the source, the tee and the progress filter, and
 * end in the caller's istream, while the writer and the handler record what reaches them. The
 * tests compare those records with repeatable bytes from pattern(). Some tests drive the source
 * alone, others the whole chain in three ways of reading, and one compares these ways over random
 * steps. Shared input may change during a read only under its mutex, and a stream that has met its
 * end must be cleared before it is read again.
 */
#include "core/api/stream_filters.h"
#include "core/api/threaded_source.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <boost/iostreams/filtering_stream.hpp>
#include "core/util/assertion.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/read_whole.h"

namespace io = boost::iostreams;
using namespace velk::veridane;

namespace {

// In-memory bytes that can grow while being read; copies share them.
class MemorySource {
public:
    // Held through a shared_ptr, so a test can still add bytes or set the end after the source has
    // been copied into a chain.
    struct Data {
        std::mutex mutex;
        std::string bytes;
        bool finished = true;  // false: at the end answer 0 ("nothing yet") instead of -1
        // Looked at before finished, so a source with this set throws at the end whatever finished
        // says.
        bool failAtEnd = false;
        // Atomic because the growing-file test reads it without taking the mutex.
        std::atomic<int> emptyReads{0};
    };
    using char_type = char;
    // Tells Boost that this is a device with both read and seek, and that there is one position,
    // used for input.
    struct category : io::input_seekable, io::device_tag {};
    explicit MemorySource(std::shared_ptr<Data> data) : m_data(std::move(data)) {}

    // Gives up to n bytes from the shared position. With 1000 bytes, position 900 and n 4096, it
    // copies 100 and moves to 1000; the next call takes the branch for the end.
    std::streamsize read(char* s, std::streamsize n) {
        std::lock_guard<std::mutex> lock(m_data->mutex);
        const auto size = static_cast<std::int64_t>(m_data->bytes.size());
        // Greater-than counts as well: a seek may have left the position past the end, and the
        // subtraction below would then give a negative length.
        if (*m_position >= size) {
            if (m_data->failAtEnd) throw std::ios_base::failure("disk gone");
            if (m_data->finished) return -1;
            ++m_data->emptyReads;
            return 0;
        }
        const std::int64_t r = std::min<std::int64_t>(n, size - *m_position);
        std::copy_n(m_data->bytes.data() + *m_position, r, s);
        *m_position += r;
        return r;
    }
    // Only moves the position and does not hold it to the size; a position past the end shows up
    // at the next read, which answers as at the end.
    std::streampos seek(io::stream_offset offset, std::ios_base::seekdir way) {
        std::lock_guard<std::mutex> lock(m_data->mutex);
        if (way == std::ios_base::beg) *m_position = offset;
        else if (way == std::ios_base::cur) *m_position += offset;
        else *m_position = static_cast<std::int64_t>(m_data->bytes.size()) + offset;
        return *m_position;
    }

private:
    std::shared_ptr<Data> m_data;
    // Shared like the data, because Boost keeps its own copy of a pushed device and the copies
    // must go on from one position. A MemorySource newly made from the same Data starts at 0
    // again.
    std::shared_ptr<std::int64_t> m_position = std::make_shared<std::int64_t>(0);
};

// A type of its own, given to the tee as its third template argument, so that a writer's failure
// can be told apart from a failure of the input, which is an ios_base::failure.
struct WriterError : std::domain_error {
    using std::domain_error::domain_error;
};

class RecordingWriter {
public:
    // Takes the whole length or throws; it never reports a partial write.
    void Write(const void* data, unsigned int length, unsigned int* written) {
        // The limit is tested before the append, so a write that begins below it is taken whole.
        // With a limit of 0x20000 and writes of 0x10000, two are taken and the third throws,
        // leaving exactly 0x20000 bytes.
        if (failAfter >= 0 && static_cast<std::int64_t>(bytes.size()) >= failAfter) throw WriterError("worker stopped");
        bytes.append(static_cast<const char*>(data), length);
        *written = length;
        ++writes;
    }
    std::string bytes;
    // A negative value means that the writer never fails.
    std::int64_t failAfter = -1;
    int writes = 0;
};

// Keeps the calls in the order they come, in one list for each kind, and never asks for the read
// to be cancelled.
class RecordingHandler {
public:
    void drainLog(bool quiet) { events.push_back(quiet ? "drain quiet" : "drain"); }
    void progress(std::uint64_t position, std::uint64_t total) { reports.emplace_back(position, total); }
    void writerException(const WriterError& e, bool) { exceptions.push_back(e.what()); }
    bool isCancelled() const { return false; }

    std::vector<std::string> events;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    std::vector<std::string> exceptions;
};

using TestSource = basic_threaded_source<MemorySource>;
using ProgressFilter = basic_progress_stream_filter<RecordingHandler>;
using TeeFilter = basic_norl_stream_filter<RecordingWriter, RecordingHandler, WriterError>;

// Makes bytes that are the same on every run. The start does not depend on the size, so
// pattern(2000) equals the first 2000 bytes of pattern(3000).
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 12345;
    for (auto& c : bytes) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state. Their sequence repeats only after 2^24 steps, which is
        // more than the longest input here, so a block that is lost, doubled or out of place shows
        // up in a comparison.
        c = static_cast<char>(x >> 16);
    }
    return bytes;
}

// How the chain is read: through Boost's links only; with the progress filter reading the
// components below it straight; and, as the check does, also with the reader on top reading the
// progress filter straight.
enum class Reading { ThroughLinks, Direct, DirectTop };

// The full-read chain as the check builds it, over bytes in memory.
struct Chain {
    explicit Chain(std::string bytes, bool withTee = true, Reading reading = Reading::ThroughLinks) {
        // Set without the mutex, so it must come before the source is made from this data, after
        // which another thread may read it.
        data->bytes = std::move(bytes);
        // Filters are pushed from the reader's end down, and the device comes last and completes
        // the chain. Component 0 is therefore the progress filter, 1 the tee, and 2 the source, or
        // 1 without a tee.
        stream.push(ProgressFilter(handler), 0x10000);
        if (withTee) stream.push(TeeFilter(writer, handler), 0x10000);
        stream.push(TestSource(MemorySource(data), 0x10000), 0x10000);
        if (reading == Reading::ThroughLinks) return;
        // The stream holds its own copies of what was pushed, so the direct wrappers must be built
        // on the components fetched from it, not on the objects passed to push.
        direct_input* below = &sourceBelow.emplace(stream.component<TestSource>(withTee ? 2 : 1));
        // The tee's wrapper reads from the source's, so the source's must exist first; below then
        // points to the topmost part under the progress filter.
        if (withTee) below = &teeBelow.emplace(stream.component<TeeFilter>(1), below);
        ProgressFilter* progress = stream.component<ProgressFilter>(0);
        progress->readDirectlyFrom(below);
        if (reading == Reading::DirectTop) top.emplace(&progressTop.emplace(progress, below), 0x10000);
    }
    // The cast gives both branches one type; without it the conditional would have to reconcile
    // two different stream classes.
    std::istream& in() { return top ? static_cast<std::istream&>(*top) : stream; }
    // Reads to the end as the writer drain does after the validator has stopped.
    void drain() {
        std::vector<char> buffer(0x10000);
        // The last, short block sets the fail state but still has a count above 0, so the loop
        // turns once more and stops at a read of nothing. A stream that is already failed when
        // this begins reads nothing, so it must be cleared before.
        while (in().read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in().gcount() > 0) {
        }
    }

    std::shared_ptr<MemorySource::Data> data = std::make_shared<MemorySource::Data>();
    std::shared_ptr<RecordingWriter> writer = std::make_shared<RecordingWriter>();
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    // The wrappers are members because raw pointers to them are passed on and must stay good after
    // the constructor. Members go in reverse order: top first, then the stream with its filters,
    // and these wrappers last.
    std::optional<direct_device<TestSource>> sourceBelow;
    std::optional<direct_filter<TeeFilter>> teeBelow;
    std::optional<direct_filter<ProgressFilter>> progressTop;
    io::filtering_istream stream;
    std::optional<direct_istream> top;
};

// Each chain test runs in every way of reading the chain.
class ChainTest : public testing::TestWithParam<Reading> {};
// Names each instance of a test by its way of reading, so a failure shows for example as ending in
// /DirectTop instead of /2. GoogleTest needs these names to be unique and made of letters, digits
// or underscores.
std::string readingName(const testing::TestParamInfo<Reading>& info) {
    switch (info.param) {
        case Reading::ThroughLinks: return "ThroughLinks";
        case Reading::Direct: return "Direct";
        case Reading::DirectTop: return "DirectTop";
    }
    // Reached by none of the three enumerators; it gives the function a result on every path.
    return "";
}
INSTANTIATE_TEST_SUITE_P(StreamFilters, ChainTest,
                         testing::Values(Reading::ThroughLinks, Reading::Direct, Reading::DirectTop), readingName);

// After a seek past the end only the block last handed out can be read again; the blocks
// passed over are gone, whichever way the device is read.
TEST(ThreadedSource, SeekBackAfterASeekPastTheEnd) {
    auto data = std::make_shared<MemorySource::Data>();
    data->bytes = pattern(300000);
    for (const bool span : {false, true}) {
        // A new MemorySource for each round, so that the second begins at position 0 although both
        // share the same bytes.
        TestSource source(MemorySource(data), 0x10000);
        std::vector<char> buffer(0x10000);
        // A span read asks for no more than there is; a block read may always ask for a block.
        auto read = [&](std::streamsize n = 0x10000) {
            return span ? source.readSpan(buffer.data(), n) : source.read(buffer.data(), 0x10000);
        };
        ASSERT_EQ(read(), 0x10000);
        source.seek(1000000, std::ios_base::beg);
        EXPECT_EQ(read(), -1);
        source.seek(1000, std::ios_base::beg);
        // The block last handed out covers 0 to 65535, so from 1000 there are 64536 bytes left in
        // it, and these are still to be had after the end was met.
        ASSERT_EQ(read(0x10000 - 1000), 0x10000 - 1000) << span;
        EXPECT_EQ(std::string(buffer.data(), 0x10000 - 1000), data->bytes.substr(1000, 0x10000 - 1000));
        // 70000 lies in the second block, 65536 to 131071, which the seek to 1000000 passed over.
        // The seek is accepted and it is the read that fails.
        source.seek(70000, std::ios_base::beg);
        EXPECT_THROW(read(), std::ios_base::failure) << span;
    }
}

TEST(ThreadedSource, ShortAndEmptyFiles) {
    {
        auto data = std::make_shared<MemorySource::Data>();
        data->bytes = pattern(1000);
        TestSource source(MemorySource(data), 0x10000);
        std::vector<char> buffer(0x10000);
        // A file shorter than a block comes as one short read, and the end is told only by the
        // next one.
        EXPECT_EQ(source.read(buffer.data(), buffer.size()), 1000);
        EXPECT_EQ(std::string(buffer.data(), 1000), data->bytes);
        EXPECT_EQ(source.read(buffer.data(), buffer.size()), -1);
    }
    Chain chain("");
    char c;
    // Nothing can be read, yet this attempt must still lead to a report, of position 0 out of 0.
    EXPECT_FALSE(chain.stream.read(&c, 1));
    ASSERT_FALSE(chain.handler->reports.empty());
    EXPECT_EQ(chain.handler->reports.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
}

TEST(ThreadedSource, ForwardSeekSkipsBlocksAndReadsMustTakeABlock) {
    auto data = std::make_shared<MemorySource::Data>();
    data->bytes = pattern(0x10000 * 5);
    TestSource source(MemorySource(data), 0x10000);
    std::vector<char> buffer(0x10000);
    source.seek(0x10000 * 3 + 10, std::ios_base::beg);
    // The seek goes 10 bytes into the fourth block, and a read stops at the edge of a block, so
    // 65526 bytes come instead of a full block.
    ASSERT_EQ(source.read(buffer.data(), buffer.size()), 0x10000 - 10);
    EXPECT_EQ(std::string(buffer.data(), 0x10000 - 10), data->bytes.substr(0x10000 * 3 + 10, 0x10000 - 10));
    // The position is now 0x40000, and going back 0x10001 gives 0x2FFFF, the last byte of the
    // third block. That is one byte before the block still held, the nearest position that must
    // fail.
    source.seek(-0x10001, std::ios_base::cur);
    EXPECT_THROW(source.read(buffer.data(), buffer.size()), std::ios_base::failure);
    TestSource small(MemorySource(data), 0x10000);
    // read() must be given room for a whole block, even if the caller wants less; a smaller buffer
    // is refused with an exception.
    EXPECT_THROW(small.read(buffer.data(), 100), std::ios_base::failure);
}

// Many times the block count, so that every block is reused and handed back in runs, with
// forward seeks that skip blocks still to be handed back.
TEST(ThreadedSource, LongFileArrivesWholeThroughReusedBlocks) {
    constexpr std::int64_t kBlock = 0x1000;
    auto data = std::make_shared<MemorySource::Data>();
    data->bytes = pattern(kBlock * 300 + 123);
    TestSource source(MemorySource(data), kBlock);
    std::vector<char> buffer(kBlock);
    std::string got;
    std::int64_t position = 0;
    for (int reads = 0;; ++reads) {
        const std::int64_t skip = kBlock * 5 + 17;
        // The first skip comes after 36 blocks, at 147456, and leads to 167953. The extra 17 bytes
        // put it inside a block, so the next read gives only 4079 bytes, up to the block's edge.
        // The second condition keeps the seek inside the file.
        if (reads % 37 == 36 && position + skip < static_cast<std::int64_t>(data->bytes.size())) {
            position = source.seek(skip, std::ios_base::cur);
            // The skipped bytes are filled in from the original so that got stays as long as
            // position, and the comparison at the end can cover the whole file.
            got += data->bytes.substr(got.size(), static_cast<std::size_t>(skip));
        }
        const std::streamsize r = source.read(buffer.data(), kBlock);
        if (r < 0) break;
        // The input is finished, so an answer of 0 would be wrong here, and it would also keep
        // this loop turning.
        ASSERT_GT(r, 0);
        got.append(buffer.data(), static_cast<std::size_t>(r));
        position += r;
    }
    EXPECT_EQ(position, static_cast<std::int64_t>(data->bytes.size()));
    // Compared inside EXPECT_TRUE so that a failure does not print both strings, which are over a
    // megabyte long.
    EXPECT_TRUE(got == data->bytes);
}

TEST(ThreadedSource, InputFailureEndsTheReadWithAnError) {
    auto data = std::make_shared<MemorySource::Data>();
    data->bytes = pattern(3000);
    data->failAtEnd = true;
    TestSource source(MemorySource(data), 0x10000);
    std::vector<char> buffer(0x10000);
    // The bytes read before the failure are handed out first; the error waits for the read that
    // follows them.
    EXPECT_EQ(source.read(buffer.data(), buffer.size()), 3000);
    try {
        source.read(buffer.data(), buffer.size());
        FAIL() << "no failure";
    } catch (const std::ios_base::failure& e) {
        EXPECT_NE(std::string(e.what()).find("error reading from source"), std::string::npos);
    }
}

TEST(ThreadedSource, GrowingFileIsReadAsItGrowsWithoutSpinning) {
    auto data = std::make_shared<MemorySource::Data>();
    data->bytes = pattern(5000);
    data->finished = false;
    TestSource source(MemorySource(data), 0x10000);
    std::vector<char> buffer(0x10000);
    EXPECT_EQ(source.read(buffer.data(), buffer.size()), 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A busy retry would ask the file many thousand times in this time.
    EXPECT_LT(data->emptyReads.load(), 100);
    {
        // Both changes are made under one lock. If finished could be seen before the new bytes,
        // the source would answer -1 and the 7000 bytes would be lost.
        std::lock_guard<std::mutex> lock(data->mutex);
        data->bytes += pattern(7000);
        data->finished = true;
    }
    EXPECT_EQ(source.read(buffer.data(), buffer.size()), 7000);
    EXPECT_EQ(source.read(buffer.data(), buffer.size()), -1);
}

TEST(ThreadedSource, DestroyedWhileTheReaderWaitsForFreeBlocks) {
    auto data = std::make_shared<MemorySource::Data>();
    // 80 blocks with only one taken, so the source has far more input than the caller makes room
    // for.
    data->bytes = pattern(0x10000 * 80);
    TestSource source(MemorySource(data), 0x10000);
    std::vector<char> buffer(0x10000);
    EXPECT_EQ(source.read(buffer.data(), buffer.size()), 0x10000);
    // Gives the source time to run out of free blocks. There is no check after this: the test
    // passes if the destructor returns instead of waiting for ever.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_P(ChainTest, ProgressAtStartEvery256KiBAndAtTheEnd) {
    const std::size_t size = 3 * 1024 * 1024 + 777;
    Chain chain(pattern(size), true, GetParam());
    chain.drain();
    const auto& reports = chain.handler->reports;
    // At least three are needed for the loop below to have a gap to test and for the last but one
    // to be looked up.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().first, 0x10000u);
    for (const auto& r : reports) EXPECT_EQ(r.second, size);
    // The last report is left out because it comes at the end, however small the gap. For the
    // others, four blocks of 0x10000 are exactly 0x40000 and not more, so it takes a fifth: after
    // 0x10000 the next possible block edge is 0x60000.
    for (std::size_t i = 1; i + 1 < reports.size(); ++i)
        EXPECT_GT(reports[i].first - reports[i - 1].first, 0x40000u) << i;
    EXPECT_EQ(reports.back().first, size);
    // The rest after the last regular report can be at most the interval and one block more, or
    // another report would have been due.
    EXPECT_LE(size - reports[reports.size() - 2].first, 0x40000u + 0x10000u);
    // The writer's log is drained before every report.
    EXPECT_GE(chain.handler->events.size(), reports.size());
}

TEST_P(ChainTest, TeeGetsEveryByteDespiteForwardSeeksAndAnEarlyStop) {
    const std::string bytes = pattern(4 * 1024 * 1024 + 123);
    Chain chain(bytes, true, GetParam());
    // An istream catches what its buffer throws and only sets badbit; with this mask the exception
    // reaches the test. Reaching the end sets other bits and does not throw.
    chain.in().exceptions(std::ios_base::badbit);
    std::vector<char> buffer(5000);
    ASSERT_TRUE(chain.in().read(buffer.data(), buffer.size()));
    chain.in().seekg(150000, std::ios_base::cur);  // beyond the buffers: a gap the tee fills
    ASSERT_TRUE(chain.in().read(buffer.data(), buffer.size()));
    // The first read ended at 5000, and 150000 further on is 155000.
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), bytes.substr(155000, 5000));
    chain.in().seekg(-3000, std::ios_base::cur);  // back within what the stream holds
    ASSERT_TRUE(chain.in().read(buffer.data(), buffer.size()));
    // The second read ended at 160000, so going back 3000 gives 157000. Bytes 157000 to 159999 are
    // thus read twice but may reach the writer only once, which the last comparison shows.
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), bytes.substr(157000, 5000));
    chain.in().seekg(1500000, std::ios_base::beg);
    ASSERT_TRUE(chain.in().read(buffer.data(), buffer.size()));
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), bytes.substr(1500000, 5000));
    // The validator stops here; the rest reaches the writer through the drain.
    chain.drain();
    EXPECT_EQ(chain.writer->bytes.size(), bytes.size());
    EXPECT_TRUE(chain.writer->bytes == bytes);
}

TEST_P(ChainTest, SeekBackBeyondTheBuffersAndHugeForwardSeeksFail) {
    {
        Chain chain(pattern(2 * 1024 * 1024), true, GetParam());
        std::vector<char> buffer(0x10000);
        chain.in().seekg(1024 * 1024, std::ios_base::beg);
        // This read succeeds, so a gap of 1 MiB is still one that the tee fills.
        ASSERT_TRUE(chain.in().read(buffer.data(), buffer.size()));
        chain.in().exceptions(std::ios_base::badbit);
        // The seek itself raises nothing; the failure comes with the read, once the bytes are
        // asked for and are no longer held.
        chain.in().seekg(1000, std::ios_base::beg);
        EXPECT_THROW(chain.in().read(buffer.data(), buffer.size()), std::ios_base::failure);
    }
    {
        Chain chain(pattern(1000), true, GetParam());
        char c;
        chain.in().exceptions(std::ios_base::badbit);
        chain.in().seekg(kMaxWriterGap + 10, std::ios_base::beg);
        EXPECT_THROW(chain.in().read(&c, 1), std::exception);
        // The gap is refused before any of it is written, so the writer has not received even the
        // 1000 bytes that exist.
        EXPECT_TRUE(chain.writer->bytes.empty());
    }
}

TEST_P(ChainTest, WriterFailureStopsTheTeeButNotTheRead) {
    const std::string bytes = pattern(1024 * 1024);
    Chain chain(bytes, true, GetParam());
    // Two blocks fit below this limit, and the third write throws.
    chain.writer->failAfter = 0x20000;
    chain.drain();
    EXPECT_EQ(chain.writer->bytes.size(), 0x20000u);
    // One entry for the whole read: after its first failure the tee does not call the writer
    // again, while the caller still reads to the end.
    EXPECT_EQ(chain.handler->exceptions, std::vector<std::string>{"worker stopped"});
    EXPECT_TRUE(chain.stream.component<TeeFilter>(1)->stopped());
    EXPECT_EQ(chain.handler->reports.back().first, bytes.size());
}

TEST_P(ChainTest, WithoutTeeTheChainStillReadsAndReports) {
    const std::string bytes = pattern(700000);
    // The source is now component 1 instead of 2. Chain still makes a writer, but nothing passes
    // bytes to it.
    Chain chain(bytes, false, GetParam());
    std::string read = vdntest::restOf(chain.in());
    EXPECT_TRUE(read == bytes);
    EXPECT_TRUE(chain.writer->bytes.empty());
    EXPECT_EQ(chain.handler->reports.back().first, bytes.size());
}

// What a caller and the writer see does not depend on how the chain is read: the same reads and
// seeks, at random, give the same bytes, positions, reports, failures and writer bytes. The
// direct top keeps only a few bytes of a read that it took straight into the caller's memory, so
// it is compared on forward reads and seeks, the only kind the validator makes.
TEST(StreamFilters, DirectReadsAreSeenAsReadsThroughTheLinks) {
    const std::string bytes = pattern(3 * 1024 * 1024 + 4321);
    struct Trace {
        std::string read;
        std::vector<std::int64_t> positions;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
        std::vector<std::string> events;
        std::string written;
    };
    auto run = [&bytes](bool withTee, Reading reading, bool forwardOnly, unsigned seed) {
        Chain chain(bytes, withTee, reading);
        std::istream& in = chain.in();
        in.exceptions(std::ios_base::badbit);
        // The standard fixes the numbers mt19937 gives for a seed, and plain remainders are used
        // instead of its distributions, which differ between libraries, so a failing seed can be
        // run again anywhere.
        std::mt19937 random(seed);
        std::vector<char> buffer(300000);
        Trace t;
        for (int step = 0; step < 40; ++step) {
            const unsigned what = random() % 8;
            try {
                if (what < 4) {
                    // One step in eight reads 1 to 20 bytes, which mostly stays inside a buffer,
                    // and three in eight read up to 299999, which spans several blocks.
                    const std::size_t n = what == 0 ? 1 + random() % 20 : random() % buffer.size();
                    in.read(buffer.data(), static_cast<std::streamsize>(n));
                    t.read.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
                } else if (what < 6) {
                    in.seekg(static_cast<std::streamoff>(random() % 400000), std::ios_base::cur);
                } else if (what == 6) {
                    // Drawn even when it is not used, so that a seed gives the same later steps
                    // with and without backward seeks.
                    const auto back = static_cast<std::streamoff>(random() % 70000);
                    if (!forwardOnly) in.seekg(-back, std::ios_base::cur);
                } else {
                    in.seekg(0, std::ios_base::end);
                }
                // Asked before the state is cleared, so a step that ran into the end is recorded
                // as -1.
                t.positions.push_back(static_cast<std::int64_t>(in.tellg()));
            } catch (const std::exception& e) {
                // -2 keeps a failure apart from the -1 of tellg. As positions are compared one by
                // one, both chains must fail at the same step.
                t.positions.push_back(-2);
                break;
            }
            // Without this, the first step to meet the end would make all later ones do nothing.
            in.clear();
        }
        in.clear();
        // The drain must run to its end without throwing, even after a failed step, so that the
        // writer and the reports can be compared for the whole run.
        in.exceptions(std::ios_base::goodbit);
        chain.drain();
        t.reports = chain.handler->reports;
        t.events = chain.handler->events;
        t.written = chain.writer->bytes;
        return t;
    };
    for (unsigned seed = 1; seed <= 12; ++seed) {
        for (const bool withTee : {true, false}) {
            for (const bool forwardOnly : {false, true}) {
                const Trace links = run(withTee, Reading::ThroughLinks, forwardOnly, seed);
                const Reading other = forwardOnly ? Reading::DirectTop : Reading::Direct;
                const Trace direct = run(withTee, other, forwardOnly, seed);
                const auto where = testing::Message() << "seed " << seed << " tee " << withTee << " forward " << forwardOnly;
                EXPECT_TRUE(direct.read == links.read) << where;
                EXPECT_EQ(direct.positions, links.positions) << where;
                EXPECT_EQ(direct.reports, links.reports) << where;
                EXPECT_EQ(direct.events, links.events) << where;
                EXPECT_TRUE(direct.written == links.written) << where;
            }
        }
    }
}

TEST(StreamFilters, TeeTakesANothingYetReadForNoEnd) {
    // The tee straight over a source that answers 0 at its end until it is finished.
    auto data = std::make_shared<MemorySource::Data>();
    data->bytes = pattern(3000);
    data->finished = false;
    auto writer = std::make_shared<RecordingWriter>();
    auto handler = std::make_shared<RecordingHandler>();
    io::filtering_istream stream;
    stream.push(TeeFilter(writer, handler), 0x10000);
    stream.push(MemorySource(data), 0x10000);
    auto readAll = [&] {
        // The pass before ended with the stream in its end state, in which it would not ask the
        // source again.
        stream.clear();
        return vdntest::restOf(stream);
    };
    // The source's 0 ends this pass after 3000 bytes, but it must not be remembered as the real
    // end, or the later passes would bring nothing.
    std::string read = readAll();
    EXPECT_EQ(read.size(), 3000u);
    {
        std::lock_guard<std::mutex> lock(data->mutex);
        data->bytes += pattern(2000);
    }
    read += readAll();
    {
        std::lock_guard<std::mutex> lock(data->mutex);
        data->bytes += "tail";
        data->finished = true;
    }
    read += readAll();
    EXPECT_TRUE(read == data->bytes) << read.size();
    EXPECT_TRUE(writer->bytes == data->bytes) << writer->bytes.size();
    EXPECT_TRUE(readAll().empty());  // the real end stays the end
}

TEST(StreamFilters, FileThatGrowsWhileItIsReadArrivesWhole) {
    const std::string path = scratchFolder() + "/threaded_source_growing.bin";
    const std::string bytes = pattern(100000 + 6 * 70000);
    // Opens and closes the file on each call, so the bytes are written out when it returns.
    auto append = [&](std::size_t from, std::size_t size) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(bytes.data() + from, static_cast<std::streamsize>(size));
    };
    // Truncates what an earlier run may have left, since append only adds. The temporary closes
    // the file at the end of the statement, before the source opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), 100000);
    const threaded_source source(truv::file_source(std::wstring(path.begin(), path.end())), 0x10000);
    append(100000, 70000);  // the writer is at it when the check opens the file
    auto writer = std::make_shared<RecordingWriter>();
    auto handler = std::make_shared<RecordingHandler>();
    io::filtering_istream stream;
    stream.push(ProgressFilter(handler), 0x10000);
    stream.push(TeeFilter(writer, handler), 0x10000);
    stream.push(source, 0x10000);
    std::thread recorder([&] {
        // The first 70000 were added above, so i starts at 1: the pieces begin at 170000 and the
        // last one ends at 520000, the full size.
        for (std::size_t i = 1; i < 6; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            append(100000 + i * 70000, 70000);
        }
    });
    // Runs while the recorder still writes, so the pauses of 150 ms between pieces must not be
    // taken for the end of the file.
    const std::string read = vdntest::restOf(stream);
    // The thread uses local variables by reference and must be joined before they go; destroying a
    // thread that is still joinable would end the program.
    recorder.join();
    EXPECT_EQ(read.size(), bytes.size());
    EXPECT_TRUE(read == bytes);
    EXPECT_TRUE(writer->bytes == bytes);
    EXPECT_EQ(handler->reports.back().first, bytes.size());
    std::remove(path.c_str());
}

TEST(StreamFilters, FileSourceOfTheKitReadsARealFile) {
    const std::string path = scratchFolder() + "/threaded_source_real.bin";
    // Four full blocks and a last one of 37856 bytes, so a short block at the end is covered too.
    const std::string bytes = pattern(300000);
    std::ofstream(path, std::ios::binary) << bytes;
    threaded_source source(truv::file_source(std::wstring(path.begin(), path.end())), 0x10000);
    io::filtering_istream stream;
    stream.push(source, 0x10000);
    std::string read = vdntest::restOf(stream);
    EXPECT_TRUE(read == bytes);
    std::remove(path.c_str());
}

}  // namespace
