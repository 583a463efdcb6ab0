/*
 * Reads one sample of timed metadata from a movie stream: a header of four 16-bit fields, a block
 * of tagged items and an area of KLV sets. readRealtimeMetadata gathers the results in a local
 * record and moves it to the caller as its last step. SampleReport passes messages and stream
 * positions to an optional handler and turns fatal ones into exceptions. scanSets checks the set
 * lengths, mending some in place, before the truv parser gets the bytes. The reader object
 * outlives a sample, so its flag keeps the length form error from being repeated.
 */
#include "core/movie/realtime_metadata.h"

#include <cstdio>
#include <stdexcept>
#include "core/api/message_ids.h"
#include "core/companion/nrt_vocabularies.h"
#include "core/util/assertion.h"
#include "core/util/big_endian.h"
#include "core/util/locator.h"
#include "core/util/vector_istream.h"

namespace klvutil {

namespace {

// The handler hears of the failure before the throw; without a handler the exception alone carries
// message and id.
[[noreturn]] void fail(truv::ErrorHandler* handler, const util::uuid& id, const std::string& message) {
    if (handler) handler->fatalError(id, message);
    throw parse_error(message, id);
}

std::uint8_t readByte(std::istream& in, truv::ErrorHandler* handler) {
    char c = 0;
    if (!in.get(c)) fail(handler, E_IOS_FAILURE, "unsuccessful read()");
    return static_cast<std::uint8_t>(c);
}

}  // namespace

std::pair<std::uint64_t, std::uint8_t> readBERLength(std::istream& in, truv::ErrorHandler* handler) {
    const std::uint8_t b = readByte(in, handler);
    if (b < 0x80) return {b, 1};
    // 0x80 announces no length bytes, and more than eight would not fit the 64-bit value, so both
    // are refused.
    if (b < 0x81 || b > 0x88) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", b);
        fail(handler, E_KLV_LENGTH_FORM, std::string("invalid BER long form - 0x") + hex);
    }
    std::uint64_t value = 0;
    // Big-endian: 83 00 01 00 gives value 256 with form 0x83.
    for (int i = 0; i < (b & 0x7F); ++i) value = (value << 8) | readByte(in, handler);
    return {value, b};
}

}  // namespace klvutil

namespace lumbra {

namespace {

constexpr std::uint16_t kTimecodeTag = 0xF001;
constexpr std::uint16_t kUmidTag = 0xF002;

// The reports of one sample read; the stream's end is signalled whichever way the read leaves.
class SampleReport {
public:
    SampleReport(truv::ErrorHandler* handler, std::istream& in) : m_handler(handler), m_in(in) {
        // The handler gets the locator before the stream starts; mark() and markAt() later change
        // this same object.
        if (m_handler) {
            m_handler->setLocator(m_locator);
            m_handler->startStream();
        }
    }
    ~SampleReport() {
        if (m_handler) m_handler->endStream();
    }
    // A copy would signal the stream's end a second time from its own destructor.
    SampleReport(const SampleReport&) = delete;
    SampleReport& operator=(const SampleReport&) = delete;

    // Taken from the buffer so that an end-of-file state stays as it is.
    std::streampos here() const {
        std::streambuf* buffer = m_in.rdbuf();
        return buffer ? buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in) : std::streampos(-1);
    }
    void mark() { m_locator.position = here(); }
    void markAt(std::streampos position) { m_locator.position = position; }

    // Throws with or without a handler, so callers may rely on not coming back; error() and
    // warning() do return.
    [[noreturn]] void fatal(const std::string& message) {
        if (m_handler) m_handler->fatalError(E_MP4_INVALID_REALTIME_DATA, message);
        throw std::runtime_error(message);
    }
    void error(const std::string& message) {
        if (m_handler) m_handler->error(E_MP4_INVALID_REALTIME_DATA, message);
    }
    void warning(const std::string& message) {
        if (m_handler) m_handler->warning(E_MP4_UNSUPPORTED_REALTIME_TAG, message);
    }

private:
    truv::ErrorHandler* m_handler;
    std::istream& m_in;
    InputLocator m_locator;
};

// Needs p <= sets.size(), or the subtraction wraps. Asking for 16 bytes, though four are compared,
// lets the caller seek past a whole key.
bool keyAt(const std::vector<std::uint8_t>& sets, std::size_t p) {
    return sets.size() - p >= 16 && sets[p] == 0x06 && sets[p + 1] == 0x0E && sets[p + 2] == 0x2B && sets[p + 3] == 0x34;
}

// Every set must end where the next key starts or at the area's end; a writer that stored a plain
// 4-byte length is mended to the 3-byte BER long form of the same value.
void scanSets(RealtimeMetadataReader& reader, SampleReport& report, std::vector<std::uint8_t>& sets) {
    const std::size_t c = sets.size();
    const char* const notAKey = "realtime metadata sets don't start with a KLVKey";
    std::size_t p = 0;
    while (p != c) {
        // Later positions were checked before p moved there, so this refuses an area whose first
        // bytes are no key.
        if (!keyAt(sets, p)) report.fatal(notAKey);
        util::vector_istream in(sets);
        in.seekg(static_cast<std::streamoff>(p + 16));
        const auto [value, form] = klvutil::readBERLength(in, reader.handler);
        // A correct form leaves the flag clear, so a wrong one in a later set or sample is still
        // reported.
        if (!reader.lengthFormReported) {
            if (form != 0x83) report.error("invalid realtime metadata set length form");
            reader.lengthFormReported = form != 0x83;
        }
        const std::size_t valueStart = p + 16 + berLengthFieldSize(form);
        // Compared by subtraction, because valueStart + value could wrap for an 8-byte length.
        if (valueStart <= c && value <= c - valueStart) {
            const std::size_t next = valueStart + static_cast<std::size_t>(value);
            if (next == c || keyAt(sets, next)) {
                p = next;
                continue;
            }
        }
        // A plain length such as 00 00 01 00 reads as short form with value 0, which leads to no
        // key. It is then tried as four big-endian bytes, here 256, so the key and those bytes (20
        // in all) must be present.
        if (form != 1 || c - p < 20) report.fatal(notAKey);
        const std::uint64_t plain = (std::uint64_t{sets[p + 16]} << 24) | (std::uint64_t{sets[p + 17]} << 16) |
                                    (std::uint64_t{sets[p + 18]} << 8) | sets[p + 19];
        if (plain > c - (p + 20)) report.fatal(notAKey);
        const std::size_t next = p + 20 + static_cast<std::size_t>(plain);
        if (next != c && !keyAt(sets, next)) report.fatal(notAKey);
        // The area holds at most 65535 bytes, so a length that passed has a zero top byte and
        // loses nothing: 00 00 01 00 becomes 83 00 01 00.
        sets[p + 16] = 0x83;
        p = next;
    }
}

}  // namespace

// Reads v[0] to v[15], so the caller must supply 16 bytes. The result holds frames, seconds,
// minutes and hours in t[0] to t[3], then four user bytes.
PackedTimecode convertRealtimeTimecode(const std::uint8_t* v) {
    PackedTimecode t{};
    // Flags go in first, since setTimecodeFrames keeps the top two bits: 0x41 gives 0xC0.
    t[0] = static_cast<std::uint8_t>(((v[0] & 0x40) << 1) | ((v[0] & 0x01) << 6));
    setTimecodeHours(t, v[1]);
    setTimecodeMinutes(t, v[2]);
    setTimecodeSeconds(t, v[3]);
    std::uint32_t frame = (std::uint32_t{v[4]} << 8) | v[5];
    std::uint32_t rate = (std::uint32_t{v[6]} << 8) | v[7];
    bool field = (v[0] & 0x80) != 0;
    // Rates above 30 count fields or double frames: the dropped low bit is the field flag.
    while (rate > 30) {
        // Frame 31 at rate 60 becomes frame 15 at 30 with the field flag set. At 120 the loop runs
        // twice and the second dropped bit decides.
        rate >>= 1;
        field = (frame & 1) != 0;
        frame >>= 1;
    }
    // Without this check frame 256 would be cast to 0 and pass as valid.
    if (frame > 0xFF) throw std::overflow_error("bad cast");
    setTimecodeFrames(t, static_cast<std::uint8_t>(frame));
    if (roundedTimecodeBaseCode(rate) == 1)
        t[3] = static_cast<std::uint8_t>((t[3] & 0x7F) | (field ? 0x80 : 0));
    else
        t[1] = static_cast<std::uint8_t>((t[1] & 0x7F) | (field ? 0x80 : 0));
    // Bit 0x20 of v[0] selects the source of the next flags. They replace a field flag already
    // stored in the same bit.
    const bool layout = (v[0] & 0x20) != 0;
    if (layout) t[1] = static_cast<std::uint8_t>((t[1] & 0x7F) | (v[9] & 0x80));
    t[2] = static_cast<std::uint8_t>((t[2] & 0x7F) | (v[10] & 0x80));
    t[3] = static_cast<std::uint8_t>((t[3] & 0xBF) | ((v[11] & 0x80) >> 1));
    if (!layout) t[3] = static_cast<std::uint8_t>((t[3] & 0x7F) | ((v[11] & 0x40) << 1));
    for (int i = 0; i < 4; ++i) t[4 + i] = v[12 + i];
    return t;
}

void readRealtimeMetadata(RealtimeMetadataReader& reader, MovieFrameMetadata& out, std::shared_ptr<std::istream> stream,
                          std::uint64_t offset, std::uint64_t size, bool& timecodeSeen, bool& umidSeen) {
    std::istream& in = *stream;
    // Built before the first read, so that a throw from there on still ends the handler's stream.
    SampleReport report(reader.handler, in);
    MovieFrameMetadata record;

    // An earlier read may have left a fail state, in which seekg would do nothing.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    report.mark();
    std::uint16_t itemBlock = 0, unused = 0, setsLength = 0, trailing = 0;
    util::read_uint16_be(in, itemBlock);
    util::read_uint16_be(in, unused);
    util::read_uint16_be(in, setsLength);
    util::read_uint16_be(in, trailing);
    // Trailing bytes are counted here but not read. The position still marks the sample's start.
    if (std::uint64_t{itemBlock} + setsLength + trailing != size) report.fatal("invalid realtime metadata sample data size");
    // The block length counts its own 8 header bytes.
    if (itemBlock < 8) report.fatal("invalid header size");

    std::uint32_t remaining = itemBlock - 8u;
    while (remaining != 0) {
        if (remaining < 4) report.fatal("invalid header size");
        report.mark();
        const std::streampos itemPosition = report.here();
        std::uint16_t tag = 0, length = 0;
        util::read_uint16_be(in, tag);
        remaining -= 2;
        report.mark();
        util::read_uint16_be(in, length);
        // At least two bytes remain here, so the subtraction can't wrap. With 34 left after the
        // tag, a length of 33 is refused because 32 follow the length field.
        if (length > remaining - 2) report.fatal("invalid length");
        remaining -= 2;
        report.mark();
        const std::streampos valuePosition = report.here();
        std::vector<std::uint8_t> value(length);
        if (length != 0 && !in.read(reinterpret_cast<char*>(value.data()), length))
            report.fatal("unsuccessful LTC or UMID read");
        remaining -= length;

        if (tag == kTimecodeTag) {
            timecodeSeen = true;
            report.markAt(valuePosition);
            // Not fatal: the value is already consumed, so the loop goes on with the next item.
            if (length < 16) {
                report.error("invalid timecode value");
                continue;
            }
            record.userTimecode = convertRealtimeTimecode(value.data());
            record.ltcPosition = valuePosition;
        } else if (tag == kUmidTag) {
            umidSeen = true;
            // A wrong size throws without a fatalError call; the handler still gets endStream.
            util::assert_true(length == 32 || length == 64, "valid size");
            record.umid = FrameUmid{length == 64 ? 1 : 0, UmidBytes(value)};
            record.umidPosition = valuePosition;
        } else {
            report.markAt(itemPosition);
            report.warning("unsupported realtime tag");
        }
    }

    if (setsLength != 0) {
        report.mark();
        truv::MetadataItem element;
        element.tag = truv::kAcquisitionMetadataItemTag;
        element.value.resize(setsLength);
        if (!in.read(reinterpret_cast<char*>(element.value.data()), setsLength)) report.fatal("read Sets Area failed");
        scanSets(reader, report, element.value);
        auto parser = truv::createMXFAcquisitionMetadataModelParser();
        // The handler is borrowed, so the shared pointer gets a deleter that does nothing.
        if (reader.handler) parser->setErrorHandler(std::shared_ptr<truv::ErrorHandler>(reader.handler, [](truv::ErrorHandler*) {}));
        for (const auto& object : parser->parse({element})) {
            if (auto camera = std::dynamic_pointer_cast<truv::CameraUnitMetadata>(object))
                record.cameraUnit = camera;
            else if (auto lens = std::dynamic_pointer_cast<truv::LensUnitMetadata>(object))
                record.lensUnit = lens;
            else if (auto user = std::dynamic_pointer_cast<truv::UserDefinedAcquisitionMetadata>(object))
                record.userDefinedSets.push_back(user);
        }
    }
    // A throw above leaves out as it was, though the seen flags may already be set.
    out = std::move(record);
}

}  // namespace lumbra
