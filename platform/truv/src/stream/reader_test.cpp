// Callback order and locator positions the validators and the writer rely on; the partial reader's
// three reads; the overridable locator.
#include <gtest/gtest.h>
#include <sstream>
#include "platform/truv/src/stream/test_util.h"
#include "truv/TRUVOverridableLocator.h"
#include "truv/file_source.h"

namespace truv {
namespace test {
namespace {

const std::string kD10 = "d10_50mbps_625i25_4ch24.mxf";

TEST(ReaderOrder, RunInStartStreamThenPartitionsAndEndStreamLast) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    FullRead r = readFile(externalFixture(kD10), true);
    const auto& ev = r.trace->events;
    // Four events are the least for which the indexes used below, from the front and from the
    // back, are valid.
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(ev[0].kind, "runIn");
    EXPECT_EQ(ev[1].kind, "startStream");
    EXPECT_EQ(ev[2].kind, "partition");
    EXPECT_EQ(ev.back().kind, "endStream");
    EXPECT_EQ(ev[ev.size() - 2].kind, "randomIndexPack");
    EXPECT_EQ(r.errors->starts, 1);
    EXPECT_EQ(r.errors->ends, 1);
    EXPECT_EQ(r.factory->headers, 1);
    // Shows that the reader really hands its sets to the factory that was installed, and not just
    // the header as a whole.
    EXPECT_GT(r.factory->sets, 10);
}

// key position = locator - BER size - 16 at acceptElement and startContentPackage; element
// callbacks at the value end; partition: locator - packSize is the pack's key; the system
// metadata pack's key lies 77 bytes before the locator.
TEST(ReaderPositions, AsTheValidatorsComputeThem) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const std::string bytes = fileBytes(externalFixture(kD10));
    FullRead r = readFile(externalFixture(kD10), true);
    // Compares the four bytes that SMPTE universal labels start with, which is enough to tell that
    // a computed position lands on a key.
    auto keyAt = [&](std::int64_t p) { return bytes.compare(static_cast<std::size_t>(p), 4, "\x06\x0e\x2b\x34") == 0; };
    std::int64_t acceptPos = -1, packageStart = -1;
    int checked = 0;
    for (const auto& e : r.trace->events) {
        if (e.kind == "partition") {
            EXPECT_TRUE(keyAt(e.position - static_cast<std::int64_t>(e.a)));
            // With the pack size subtracted the position is that of the key, so byte 13 in the
            // file must equal byte 13 of the key the handler was given.
            EXPECT_EQ(static_cast<unsigned char>(bytes[e.position - e.a + 13]), e.key[13]);
        } else if (e.kind == "startContentPackage") {
            // Four length bytes and a 16-byte key lie before the value. The 4 holds for this file
            // because its length form is 0x83, which is checked below.
            packageStart = e.position - 4 - 16;
            EXPECT_TRUE(keyAt(packageStart));
        } else if (e.kind == "systemMetadataPack") {
            // 77 is 16 key bytes, 4 length bytes and 57 value bytes, so the pack must be the first
            // KLV of its content package.
            EXPECT_EQ(e.position - 77, packageStart);
        } else if (e.kind == "acceptElement") {
            acceptPos = e.position;
            EXPECT_TRUE(keyAt(e.position - 20));
        } else if (e.kind == "pictureElement" || e.kind == "soundElement") {
            // Here `a` is the element's value length: the callback comes at the value end, and the
            // acceptElement before it gave the value start.
            EXPECT_EQ(e.position, acceptPos + static_cast<std::int64_t>(e.a));
            ++checked;
        } else if (e.kind == "setLengthForm") {
            EXPECT_EQ(e.a, 0x83u);
        }
    }
    // Keeps the test from passing on a trace without elements, where the loop would have compared
    // nothing.
    EXPECT_EQ(checked, 50);
    // The system item bytes: the file's user stamp (value bytes 40-56) from byte 41, its
    // timecode at 42-49.
    ASSERT_FALSE(r.trace->systemPacks.empty());
    const SystemMetadataPack& pack = r.trace->systemPacks[0];
    EXPECT_EQ(pack.contentPackageRate, 0x04);
    std::int64_t packEnd = -1;
    // Keeps the position of the first pack only, to go with systemPacks[0].
    for (const auto& e : r.trace->events)
        if (e.kind == "systemMetadataPack" && packEnd < 0) packEnd = e.position;
    ASSERT_GT(packEnd, 57);
    const auto b = pack.bytes();
    // The value starts at packEnd - 57, and its bytes 40 to 56 are the 17 compared. bytes() holds
    // them from index 41, one further on than in the file.
    EXPECT_EQ(std::string(b.begin() + 41, b.end()), bytes.substr(static_cast<std::size_t>(packEnd - 57 + 40), 17));
}

TEST(ReaderRunIn, PositionsCountFromTheStreamAndRunInIsReported) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const std::string run(1000, '\0');
    const std::string bytes = run + fileBytes(externalFixture(kD10));
    FullRead r = readBytes(bytes, false);
    EXPECT_EQ(r.errors->count(2) + r.errors->count(3), 0) << r.errors->dump();
    ASSERT_FALSE(r.trace->events.empty());
    EXPECT_EQ(r.trace->events[0].kind, "runIn");
    // The run-in is reported at its end, which is where the first partition starts.
    EXPECT_EQ(r.trace->events[0].position, 1000);
    EXPECT_EQ(r.trace->rip.size(), 2u);
}

TEST(PartialReader, HeaderWithoutPartitionCallbackThenRipThenPartitions) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    const std::string path = externalFixture(kD10);
    // Widens the path byte by byte, which gives the same path as long as it is ASCII.
    auto stream = openFileStream(std::wstring(path.begin(), path.end()));
    ASSERT_TRUE(stream->good());
    auto reader = createTRUVPartialReader(stream);
    auto errors = std::make_shared<RecordingErrorHandler>();
    auto trace = std::make_shared<TraceRecorder>(*errors);
    auto factory = std::make_shared<RecordingFactory>();
    reader->setErrorHandler(errors);
    reader->setMetadataFactory(factory);
    reader->setMetadataHandler(trace);
    reader->setStructureHandler(trace);
    reader->setIndexHandler(trace);
    // Delivers the run-in, the header metadata and the index segment, but neither a partition
    // event nor any element.
    reader->readHeaderPartition();
    EXPECT_EQ(trace->count("runIn"), 1);
    EXPECT_EQ(trace->count("partition"), 0);
    EXPECT_EQ(trace->count("headerMetadata"), 1);
    EXPECT_EQ(trace->count("indexTableSegment"), 1);
    EXPECT_EQ(trace->count("acceptElement"), 0);
    ASSERT_TRUE(reader->readRandomIndexPack());
    ASSERT_EQ(trace->rip.size(), 2u);
    reader->readPartitionAt(0);
    reader->readPartitionAt(static_cast<std::int64_t>(trace->rip[1].byteOffset));
    ASSERT_EQ(trace->keys.size(), 2u);
    // Byte 13 of a partition pack key gives its kind: 0x02 is a header, 0x04 a footer.
    EXPECT_EQ(trace->keys[0][13], 0x02);
    EXPECT_EQ(trace->keys[1][13], 0x04);
    EXPECT_EQ(trace->count("endPartition"), 2);
    // One came from readHeaderPartition, so the two reads by offset added just one more.
    EXPECT_EQ(trace->count("headerMetadata"), 2);
    EXPECT_EQ(trace->segments.back().editUnitByteCount, 312832u);
    EXPECT_EQ(errors->count(3), 0) << errors->dump();
    // An offset at which no partition starts is answered with an exception.
    EXPECT_THROW(reader->readPartitionAt(100), std::runtime_error);
}

TEST(FileSource, MissingFileFailsTheStreamState) {
    // A failed open shows in the state of the returned stream, so callers must test good() before
    // they read.
    auto stream = openFileStream(L"/nonexistent/file.mxf", 33, 180);
    EXPECT_FALSE(stream->good());
}

TEST(OverridableLocator, FollowsTheReaderUntilOverridden) {
    // Stands in for the reader's own locator, with a position that is easy to recognise.
    struct Fixed : Locator {
        std::streampos p = std::streampos(123);
        const std::streampos& streampos() const override { return p; }
    } fixed;
    auto locator = std::make_shared<TRUVOverridableLocator>();
    auto sink = std::make_shared<RecordingErrorHandler>();
    TRUVOverridableLocator::ErrorHandler handler(sink, locator);
    // Before a locator has been set the position is -1.
    EXPECT_EQ(static_cast<std::streamoff>(locator->streampos()), -1);
    handler.setLocator(fixed);
    // The sink is given the overridable locator and not `fixed`, which is how a later override
    // reaches its findings.
    EXPECT_EQ(sink->locator, locator.get());
    handler.error(util::uuid(), "a");
    {
        // The override lasts as long as this object. The inner block ends it, so finding "c" is
        // back at 123.
        TRUVOverridableLocator::Scope scope(locator.get(), std::streampos(7));
        handler.warning(util::uuid(), "b");
    }
    handler.fatalError(util::uuid(), "c");
    ASSERT_EQ(sink->findings.size(), 3u);
    EXPECT_EQ(sink->findings[0].position, 123);
    EXPECT_EQ(sink->findings[1].position, 7);
    EXPECT_EQ(sink->findings[2].position, 123);
}

}  // namespace
}  // namespace test
}  // namespace truv
