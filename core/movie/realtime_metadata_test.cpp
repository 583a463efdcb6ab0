/*
 * Builds samples byte by byte, reads them through readRealtimeMetadata and compares the record,
 * the exception text or the handler's log. item, set and sample nest to form the input, while read
 * and failure run it from a non-zero offset. Events keeps handler calls in order, so the tests can
 * check the sequence as well as the text. Damage is made either by patching bytes of a good sample
 * or by passing a size that differs from the data.
 */
#include "core/movie/realtime_metadata.h"

#include <gtest/gtest.h>
#include <sstream>
#include "core/api/message_ids.h"
#include "core/util/assertion.h"

using namespace lumbra;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Big-endian, and just the low 16 bits of v are kept.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// Tag, value length, value. The same layout serves the sample's own items and those inside a set.
Bytes item(std::uint16_t tag, const Bytes& value) {
    Bytes b;
    put16(b, tag);
    put16(b, static_cast<std::uint32_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

// The first field counts the 8 header bytes too, so the three lengths add up to the size of the
// result, as the reader demands.
Bytes sample(const Bytes& items, const Bytes& sets = {}, std::size_t trailing = 0) {
    Bytes b;
    put16(b, static_cast<std::uint32_t>(8 + items.size()));
    put16(b, 0);
    put16(b, static_cast<std::uint32_t>(sets.size()));
    put16(b, static_cast<std::uint32_t>(trailing));
    b.insert(b.end(), items.begin(), items.end());
    b.insert(b.end(), sets.begin(), sets.end());
    b.resize(b.size() + trailing, 0xEE);
    return b;
}

// flags, hours, minutes, seconds, frame, rate, then v[9..11] and the user bits.
Bytes timecodeValue(std::uint8_t flags, std::uint8_t h, std::uint8_t m, std::uint8_t s, std::uint16_t frame,
                    std::uint16_t rate, std::uint8_t v11 = 0) {
    // Makes the full 16 bytes: four here, two each for frame and rate, then eight. v[8] to v[10]
    // stay zero.
    Bytes v{flags, h, m, s};
    put16(v, frame);
    put16(v, rate);
    v.insert(v.end(), {0, 0, 0, v11, 0x11, 0x22, 0x33, 0x44});
    return v;
}

// Both keys begin with the four bytes that the reader checks. They differ in the byte at index 12,
// 2 for camera and 1 for lens.
const Bytes kCameraKey{0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0c, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x00};
const Bytes kLensKey{0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0c, 0x02, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00};

// The length field is passed as raw bytes, so a test can give a form or value that doesn't match
// the data.
Bytes set(const Bytes& key, const Bytes& lengthField, const Bytes& value) {
    Bytes b = key;
    b.insert(b.end(), lengthField.begin(), lengthField.end());
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

// 0x0320 is 800; with tag and length the item takes 6 bytes.
const Bytes kIso800 = item(0x810b, {0x03, 0x20});

// Message ids are dropped; the log holds the kind of call and its text.
struct Events : truv::ErrorHandler {
    void setLocator(const truv::Locator&) override { log.push_back("locator"); }
    void startStream() override { log.push_back("start"); }
    void endStream() override { log.push_back("end"); }
    void warning(const util::uuid&, const std::string& t) override { log.push_back("warning " + t); }
    void error(const util::uuid&, const std::string& t) override { log.push_back("error " + t); }
    void fatalError(const util::uuid&, const std::string& t) override { log.push_back("fatal " + t); }
    std::vector<std::string> log;
};

struct Read {
    MovieFrameMetadata record;
    bool timecodeSeen = false;
    bool umidSeen = false;
};

// The sample sits after 5 bytes of something else, as in a file.
Read read(const Bytes& bytes, RealtimeMetadataReader* shared = nullptr, std::int64_t sizeDelta = 0) {
    RealtimeMetadataReader local;
    RealtimeMetadataReader& reader = shared ? *shared : local;
    std::string text(5, 'x');
    text.append(bytes.begin(), bytes.end());
    auto stream = std::make_shared<std::istringstream>(text);
    Read r;
    readRealtimeMetadata(reader, r.record, stream, 5, bytes.size() + sizeDelta, r.timecodeSeen, r.umidSeen);
    return r;
}

// Gives "read" when nothing was thrown, so an accepted sample shows up as a mismatch against the
// expected message. Catching std::exception covers assertion failures as well as parse errors.
std::string failure(const Bytes& bytes, std::int64_t sizeDelta = 0) {
    try {
        read(bytes, nullptr, sizeDelta);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "read";
}

}  // namespace

TEST(RealtimeMetadata, EmptySampleGivesAnEmptyRecord) {
    const Read r = read(sample({}));
    EXPECT_FALSE(r.record.userTimecode || r.record.umid || r.record.cameraUnit);
    EXPECT_FALSE(r.timecodeSeen || r.umidSeen);
}

// Expected bytes run frames, seconds, minutes, hours, then user bits. In the last case flags 0x41
// give 0xC0, frame 23 at 48 becomes 11 with a remainder, so the frames byte is 0xD1 and the
// seconds byte is 0x59 with bit 7 set, 0xD9.
TEST(RealtimeMetadata, TimecodeItemsConvertToPackedTimecodes) {
    struct Case {
        const char* what;
        Bytes value;
        PackedTimecode expected;
    } cases[] = {
        {"frame 30 of 60", timecodeValue(0, 1, 2, 3, 30, 60), {0x15, 0x03, 0x02, 0x01, 0x11, 0x22, 0x33, 0x44}},
        {"odd field goes to the seconds at base 30", timecodeValue(0, 1, 2, 3, 31, 60),
         {0x15, 0x83, 0x02, 0x01, 0x11, 0x22, 0x33, 0x44}},
        {"base 25 puts the field into the hours", timecodeValue(0x20, 1, 2, 3, 49, 50),
         {0x24, 0x03, 0x02, 0x81, 0x11, 0x22, 0x33, 0x44}},
        {"layout clear: hours bit 7 from v[11] bit 6", timecodeValue(0x00, 1, 2, 3, 49, 50, 0x00),
         {0x24, 0x03, 0x02, 0x01, 0x11, 0x22, 0x33, 0x44}},
        {"48 halves to 24: frame 11, odd field into the seconds", timecodeValue(0x41, 10, 59, 59, 23, 48),
         {0xD1, 0xD9, 0x59, 0x10, 0x11, 0x22, 0x33, 0x44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = read(sample(item(0xF001, c.value)));
        EXPECT_TRUE(r.timecodeSeen);
        ASSERT_TRUE(r.record.userTimecode);
        EXPECT_EQ(*r.record.userTimecode, c.expected);
        // The position is that of the value: 5 bytes before the sample, 8 of header, 4 of tag and
        // length.
        EXPECT_EQ(r.record.ltcPosition, std::streampos(5 + 8 + 4));
    }
    EXPECT_EQ(failure(sample(item(0xF001, timecodeValue(0, 1, 2, 3, 5, 29)))),
              "assertion failure: valid rounded timecode base");
    // Hour 30 has a tens digit of 3, and the hours setter demands less than 3.
    EXPECT_EQ(failure(sample(item(0xF001, timecodeValue(0, 30, 2, 3, 5, 25)))), "assertion failure: valid tens");
    EXPECT_EQ(failure(sample(item(0xF001, timecodeValue(0, 1, 2, 3, 400, 25)))), "bad cast");
}

TEST(RealtimeMetadata, ShortTimecodeUmidsAndUnknownTags) {
    Bytes umid64(64, 0xAB);
    // Twelve bytes are too few for a timecode, so the item counts as seen but gives no value, and
    // the items after it are still read.
    Bytes items = item(0xF001, Bytes(12, 0));
    const Bytes more = item(0xF002, umid64), unknown = item(0x1234, {1, 2});
    items.insert(items.end(), more.begin(), more.end());
    items.insert(items.end(), unknown.begin(), unknown.end());

    Events events;
    RealtimeMetadataReader reader{&events};
    const Read r = read(sample(items), &reader);
    EXPECT_TRUE(r.timecodeSeen);
    EXPECT_FALSE(r.record.userTimecode);
    EXPECT_TRUE(r.umidSeen);
    ASSERT_TRUE(r.record.umid);
    EXPECT_EQ(r.record.umid->extended, 1);
    EXPECT_EQ(r.record.umid->bytes, umid64);
    EXPECT_EQ(events.log, (std::vector<std::string>{"locator", "start", "error invalid timecode value",
                                                    "warning unsupported realtime tag", "end"}));

    // Between the two accepted sizes, 32 and 64.
    EXPECT_EQ(failure(sample(item(0xF002, Bytes(48, 1)))), "assertion failure: valid size");
}

TEST(RealtimeMetadata, DamagedSamplesAreRefused) {
    Bytes truncatedValue = sample(item(0xF002, Bytes(32, 1)));
    // The read below adds 4 to the size, so the header check passes and the failure comes from the
    // value that ends early.
    truncatedValue.resize(truncatedValue.size() - 4);

    Bytes tooLong = sample(item(0xF002, Bytes(32, 1)));
    // Index 11 is the low byte of the item's length, after 8 header bytes, the tag and the high
    // byte.
    tooLong[8 + 3] = 33;  // one byte past the item block

    // Two bytes of items can't hold a tag and a length.
    Bytes shortBlock = sample({1, 2});
    Bytes headerUnder8 = sample({});
    // Block length 4 plus 4 trailing bytes still equals the sample size of 8, so the minimum block
    // length is what refuses it.
    headerUnder8[1] = 4;
    headerUnder8[7] = 4;  // sizes still add up

    const std::pair<std::string, std::string> cases[] = {
        {failure(sample({}), 1), "invalid realtime metadata sample data size"},
        {failure(headerUnder8), "invalid header size"},
        {failure(shortBlock), "invalid header size"},
        {failure(tooLong), "invalid length"},
        {failure(truncatedValue, 4), "unsuccessful LTC or UMID read"},
        {failure(Bytes{0, 8}), "assertion failure: successful get()"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.first, c.second);

    // A failed read still ends the handler's stream.
    Events events;
    RealtimeMetadataReader reader{&events};
    EXPECT_THROW(read(tooLong, &reader), std::runtime_error);
    EXPECT_EQ(events.log.back(), "end");
    // The fatal message comes from the read and the end from the report's destructor, hence this
    // order.
    EXPECT_EQ(events.log[events.log.size() - 2], "fatal invalid length");
}

TEST(RealtimeMetadata, SetsAreaGivesAcquisitionMetadata) {
    Bytes sets = set(kCameraKey, {0x83, 0x00, 0x00, static_cast<std::uint8_t>(kIso800.size())}, kIso800);
    const Bytes lens = set(kLensKey, {0x83, 0x00, 0x00, 0x06}, item(0x8000, {0x12, 0x34}));
    sets.insert(sets.end(), lens.begin(), lens.end());
    // Three trailing bytes follow the sets and must not disturb the result.
    const Read r = read(sample({}, sets, 3));
    ASSERT_TRUE(r.record.cameraUnit);
    EXPECT_EQ(r.record.cameraUnit->getISOSensitivity(), 800);
    ASSERT_TRUE(r.record.lensUnit);
    EXPECT_EQ(r.record.lensUnit->getIrisFNumber(), 0x1234);
}

TEST(RealtimeMetadata, PlainFourByteSetLengthsAreMendedAndHostileOnesRefused) {
    Bytes value = kIso800;
    value.resize(256, 0);  // padding the parser reads as items of tag 0
    // An empty, well-formed set comes first, so the mended one starts at offset 20 rather than 0.
    Bytes sets = set(kLensKey, {0x83, 0x00, 0x00, 0x00}, {});
    // Read as short form this length is 0, and the next byte starts no key; read as four bytes it
    // is 256 and ends exactly at the area's end.
    const Bytes plain = set(kCameraKey, {0x00, 0x00, 0x01, 0x00}, value);
    sets.insert(sets.end(), plain.begin(), plain.end());
    const Read r = read(sample({}, sets));
    ASSERT_TRUE(r.record.cameraUnit);
    EXPECT_EQ(r.record.cameraUnit->getISOSensitivity(), 800);

    const std::string notAKey = "realtime metadata sets don't start with a KLVKey";
    // As a plain length the first entry is 0x01000000, far beyond the area. The entry with 00 FF
    // FF has 19 bytes, one too few for a key and a plain length.
    const Bytes hostile[] = {
        set(kCameraKey, {0x01, 0x00, 0x00, 0x00}, value),
        // Lengths that would wrap past the area's end.
        set(kCameraKey, {0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}, Bytes(8, 0)),
        set(kCameraKey, {0x84, 0xFF, 0xFF, 0xFF, 0xF0}, Bytes(4, 0)),
        set(kCameraKey, {0x00, 0xFF, 0xFF}, {}),
        Bytes{0x06, 0x0e, 0x2b, 0x34, 1, 2},
        Bytes(20, 0),
    };
    for (const Bytes& sets : hostile) EXPECT_EQ(failure(sample({}, sets)), notAKey);
    // These two fail while the length is being read, before its value can be tested, so the
    // message differs.
    EXPECT_EQ(failure(sample({}, set(kCameraKey, {0x89}, {}))), "invalid BER long form - 0x89");
    EXPECT_EQ(failure(sample({}, kCameraKey)), "unsuccessful read()");
}

TEST(RealtimeMetadata, LengthFormIsReportedOncePerReader) {
    // The length is valid and the set is accepted; the form alone is reported.
    const Bytes shortForm = sample({}, set(kCameraKey, {static_cast<std::uint8_t>(kIso800.size())}, kIso800));
    Events events;
    RealtimeMetadataReader reader{&events};
    read(shortForm, &reader);
    read(shortForm, &reader);
    EXPECT_TRUE(reader.lengthFormReported);
    EXPECT_EQ(std::count(events.log.begin(), events.log.end(), "error invalid realtime metadata set length form"), 1);
}
