/*
 * Encodes metadata sets to bytes and drives a factory or a whole reader with them, so that tests
 * can compare the resulting model and findings with known input. Small helpers build big-endian
 * values, and HeaderBuilder keeps a list of editable set descriptions. Its feed() encodes them,
 * builds the matching primer and then calls the factory in its fixed order: start, one createSet()
 * per set, end. RecordingErrorHandler stores findings with the position of the current locator,
 * which tests match against positionOf(). avcClip() supplies a complete sample header, and
 * readLastPreface() takes the longer way through the reader.
 */
#pragma once
// Test support: header metadata assembled set by set from dictionary ids, fed to a factory, and an
// error handler that records what it is told.

#include <algorithm>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "truv/Dictionary.h"
#include "truv/ErrorHandler.h"
#include "truv/HeaderMetadata.h"
#include "truv/MetadataFactory.h"
#include "truv/TRUVReader.h"

namespace truv::testing {

using Bytes = std::vector<std::uint8_t>;

// Big-endian encoding of the low n bytes of v: be(0x0103, 2) gives 01 03. Higher bytes are dropped
// silently, and n must be at most 8, since a shift by 64 bits or more is undefined.
inline Bytes be(std::uint64_t v, std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[n - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}
// Takes the first part by value, so the result is a new buffer and the caller's own stays as it
// was.
inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Numerator first, four bytes each: rational(25, 1) is 00 00 00 19 00 00 00 01. The casts keep the
// two's complement bits of negative numbers.
inline Bytes rational(std::int32_t n, std::int32_t d) { return cat(be(std::uint32_t(n), 4), be(std::uint32_t(d), 4)); }
inline Bytes label(const std::string& text) {
    auto k = keyFromString(text);
    return Bytes(k.bytes.begin(), k.bytes.end());
}
// Sixteen bytes that differ only in the last one. The leading 0xa0 keeps even uid(0) from being
// all zeros.
inline Bytes uid(std::uint8_t n) {
    Bytes b(16, 0);
    b[0] = 0xa0;
    b[15] = n;
    return b;
}
// Writes the item count and the item size, four bytes each, and then the items. The size is not
// compared with the items, so the caller must pass matching ones. An empty list still gives the
// eight header bytes.
inline Bytes batch(const std::vector<Bytes>& items, std::size_t itemSize) {
    Bytes b = cat(be(items.size(), 4), be(itemSize, 4));
    for (const auto& i : items) b = cat(b, i);
    return b;
}
// A batch of 16-byte instance UIDs: refs({4, 20}) takes 8 + 2 * 16 = 40 bytes.
inline Bytes refs(std::initializer_list<std::uint8_t> ids) {
    std::vector<Bytes> items;
    for (auto i : ids) items.push_back(uid(i));
    return batch(items, 16);
}
// Puts a zero byte before each character, which is right for ASCII only. No terminator is added.
inline Bytes utf16(const std::string& ascii) {
    Bytes b;
    for (char c : ascii) b = cat(b, {0, static_cast<std::uint8_t>(c)});
    return b;
}
// 32 bytes: a 16-byte label, the fillers 0x10 to 0x1e, and the last byte that tells packages
// apart.
inline Bytes umid(std::uint8_t last) {
    Bytes b = label("06.0a.2b.34.01.01.01.05.01.01.0d.20.13.00.00.00");
    for (int i = 0; i < 15; ++i) b.push_back(0x10 + i);
    b.push_back(last);
    return b;
}

// One set before encoding. Properties are written in list order, and some tests change them by
// index, so reordering them in a sample clip breaks those tests.
struct SetSpec {
    ClassId cls;
    std::uint8_t id;  // instance UID uid(id); 0 leaves it out
    std::vector<std::pair<PropertyId, Bytes>> properties;
    // Items given by label and not by dictionary id; they follow the properties and get dynamic
    // tags.
    std::vector<std::pair<KLVKey, Bytes>> dark{};
    std::optional<KLVKey> key{};  // in place of the class's key (a dark set)
};

class HeaderBuilder {
public:
    // May reallocate the list, which invalidates references obtained through sets().
    HeaderBuilder& add(SetSpec spec) {
        m_sets.push_back(std::move(spec));
        return *this;
    }
    // Open to changes, so a test can damage a good header before feeding it.
    std::vector<SetSpec>& sets() { return m_sets; }

    // Feeds every set, in order, at made-up stream positions; returns the linked root.
    std::shared_ptr<MetadataRoot> feed(MXFMetadataFactory& factory) {
        // Encoding is finished for all sets before the first factory call, because the primer
        // passed at the start must already hold the tags of later sets. It also means that the
        // buffers no longer move when packets point into them, and they live until the header has
        // ended.
        Primer primer;
        std::vector<KLVKey> keys;
        std::vector<Bytes> values;
        for (const auto& s : m_sets) {
            Bytes v;
            // Appends one item as tag, length and value. The length field has two bytes, so a
            // value must stay below 65536 bytes.
            auto item = [&](const KLVKey& ul, std::uint16_t staticTag, const Bytes& value) {
                const auto tag = tagFor(primer, ul, staticTag);
                v = cat(v, be(tag, 2));
                v = cat(v, be(value.size(), 2));
                v = cat(v, value);
            };
            if (s.id) item(propertyDef(PropertyId::InstanceUID).label, 0x3c0a, uid(s.id));
            for (const auto& [id, value] : s.properties) item(propertyDef(id).label, propertyDef(id).localTag, value);
            for (const auto& [key, value] : s.dark) item(key, 0, value);
            // An explicit key wins, and then the class is not looked up at all.
            keys.push_back(s.key ? *s.key : setDef(s.cls).key);
            values.push_back(v);
        }
        factory.startHeaderMetadata(primer);
        std::int64_t position = 1000;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            KLVPacket p;
            p.key = keys[i];
            p.value = values[i].data();
            p.length = values[i].size();
            p.position = position;
            p.valuePosition = position + 20;
            // The 20 bytes cover the 16-byte key and the length field, so each set starts where
            // the value of the one before it ends.
            position += 20 + static_cast<std::int64_t>(values[i].size());
            factory.createSet(p);
        }
        // Linking happens here, after the last set, so sets may refer to others that come later in
        // the list.
        return factory.endHeaderMetadata();
    }

    // Stream position the builder gives set i.
    std::int64_t positionOf(std::size_t index) {
        // Repeats the arithmetic of feed() without encoding, and both must change together. For
        // the untouched sample clip the Preface value has 130 bytes, so set 1 lies at 1000 + 20 +
        // 130 = 1150.
        std::int64_t position = 1000;
        for (std::size_t i = 0; i < index; ++i) position += 20 + encodedSize(m_sets[i]);
        return position;
    }

private:
    static std::int64_t encodedSize(const SetSpec& s) {
        // The InstanceUID item takes 2 + 2 + 16 bytes; without an id it is not written. The 4
        // added below per item is its tag and length.
        std::int64_t n = s.id ? 20 : 0;
        for (const auto& p : s.properties) n += 4 + static_cast<std::int64_t>(p.second.size());
        for (const auto& p : s.dark) n += 4 + static_cast<std::int64_t>(p.second.size());
        return n;
    }

    // Returns the tag for a label and enters it in the primer on first use, so a label met in
    // several sets keeps one tag.
    std::uint16_t tagFor(Primer& primer, const KLVKey& ul, std::uint16_t staticTag) {
        for (const auto& [tag, key] : primer)
            if (key == ul) return tag;
        // Labels without a static tag are numbered from 0xff00 upwards. The counter belongs to the
        // builder, so a second feed() goes on from where the first one stopped.
        const std::uint16_t tag = staticTag ? staticTag : m_nextDynamic++;
        // Inserting at the lower bound keeps the primer sorted by tag, which this binary search
        // itself relies on.
        const auto at = std::lower_bound(primer.begin(), primer.end(), tag,
                                         [](const auto& entry, std::uint16_t t) { return entry.first < t; });
        if (at != primer.end() && at->first == tag) at->second = ul;
        else primer.emplace(at, tag, ul);
        return tag;
    }

    std::vector<SetSpec> m_sets;
    std::uint16_t m_nextDynamic = 0xff00;
};

// One reported problem. The level is 1 for a warning, 2 for an error and 3 for a fatal error; the
// position is -1 if no locator was set.
struct Finding {
    int level;
    util::uuid id;
    std::string text;
    std::int64_t position;
};

// Reports -7, which can be neither a position from the builder, as those start at 1000, nor the -1
// that stands for no locator.
class FixedLocator : public Locator {
public:
    const std::streampos& streampos() const override { return m_position; }

private:
    std::streampos m_position{std::streamoff(-7)};
};

// Keeps findings in the order of arrival and does not stop or throw on any level, so a test sees
// what follows an error.
class RecordingErrorHandler : public ErrorHandler {
public:
    const Locator* locator() const { return m_locator; }
    // Stores the address alone: the locator must live for as long as findings may arrive.
    void setLocator(const Locator& locator) override { m_locator = &locator; }
    void startStream() override {}
    void endStream() override {}
    void warning(const util::uuid& id, const std::string& text) override { add(1, id, text); }
    void error(const util::uuid& id, const std::string& text) override { add(2, id, text); }
    void fatalError(const util::uuid& id, const std::string& text) override { add(3, id, text); }

    std::vector<Finding> findings;

private:
    void add(int level, const util::uuid& id, const std::string& text) {
        // The position is read at once, because the locator may be replaced or moved on before the
        // test looks at the finding.
        findings.push_back({level, id, text, m_locator ? std::int64_t(std::streamoff(m_locator->streampos())) : -1});
    }
    const Locator* m_locator = nullptr;
};

// Keeps the last Preface the reader hands over.
class LastHeader : public TRUVMetadataHandler {
public:
    void headerMetadata(const std::shared_ptr<MetadataRoot>& root) override {
        // A root of another type leaves the earlier Preface in place, and each later Preface
        // replaces it.
        if (auto p = std::dynamic_pointer_cast<const Preface>(root)) preface = p;
    }
    std::shared_ptr<const Preface> preface;
};

// Reads the stream through the kit's reader and factory; findings go to `errors` when given.
inline std::shared_ptr<const Preface> readLastPreface(std::shared_ptr<std::istream> in,
                                                      const std::shared_ptr<RecordingErrorHandler>& errors = {}) {
    auto reader = createTRUVReader(std::move(in), TRUVValidationMode::Standard);
    auto factory = createTRUVDefaultMetadataFactory();
    auto handler = std::make_shared<LastHeader>();
    // The reader shares ownership of the handler, whereas the factory gets a bare pointer. That
    // holds because the caller's pointer outlives this call, and reader and factory end with it.
    if (errors) {
        reader->setErrorHandler(errors);
        factory->setErrorHandler(errors.get());
    }
    // Factory and handler have to be in place before read(), which delivers the headers while it
    // runs.
    reader->setMetadataFactory(factory);
    reader->setMetadataHandler(handler);
    reader->read();
    // Null if no Preface arrived.
    return handler->preface;
}

}  // namespace truv::testing

namespace truv::testing {

// Labels used by the sample clips.
inline const char* kPictureDef = "06.0e.2b.34.04.01.01.01.01.03.02.02.01.00.00.00";
inline const char* kSoundDef = "06.0e.2b.34.04.01.01.01.01.03.02.02.02.00.00.00";
inline const char* kTimecodeDef = "06.0e.2b.34.04.01.01.01.01.03.02.01.01.00.00.00";
inline const char* kAvcContainer = "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.60.01";
inline const char* kAes3Container = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.03.00";
inline const char* kAvcIntra100Coding = "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.31.01";

// A frame-wrapped AVC clip at 25/1, 1920x1080 interlaced, two AES3 tracks of 2 and 1 channels,
// start timecode 10:00:00:00, 250 frames.
inline HeaderBuilder avcClip() {
    using P = PropertyId;
    // Sets refer to each other by id, while damage tests also use their place in this list. Append
    // new sets at the end, or adjust the indexes in those tests.
    HeaderBuilder b;
    b.add({ClassId::Preface, 1,
           {{P::LastModifiedDate, cat(be(2024, 2), {5, 6, 7, 8, 9, 10})},
            {P::Version, be(0x0103, 2)},
            {P::Identifications, refs({2})},
            {P::ContentStorageRef, uid(3)},
            {P::EssenceContainers, batch({label(kAvcContainer), label(kAes3Container)}, 16)}}});
    b.add({ClassId::Identification, 2,
           {{P::CompanyName, utf16("Maker")},
            {P::ProductName, utf16("Writer")},
            {P::ProductVersion, cat(cat(be(1, 2), be(2, 2)), cat(be(3, 2), cat(be(4, 2), be(5, 2))))},
            {P::VersionString, utf16("1.2")},
            {P::ProductUID, uid(0x77)},
            {P::ModificationDate, cat(be(2023, 2), {1, 2, 3, 4, 5, 6})}}});
    // Storage 3 leads to packages 4 and 20, from which the tracks, sequences and descriptors below
    // are reached.
    b.add({ClassId::ContentStorage, 3, {{P::Packages, refs({4, 20})}, {P::EssenceContainerDataRefs, refs({40})}}});
    b.add({ClassId::MaterialPackage, 4,
           {{P::PackageUID, umid(1)}, {P::Tracks, refs({5, 7, 9})},
            {P::PackageCreationDate, cat(be(2022, 2), {12, 31, 23, 59, 58, 4})}}});
    b.add({ClassId::TimelineTrack, 5, {{P::TrackID, be(1, 4)}, {P::EditRate, rational(25, 1)}, {P::Origin, be(0, 8)}, {P::SegmentRef, uid(6)}}});
    b.add({ClassId::Sequence, 6, {{P::DataDefinition, label(kTimecodeDef)}, {P::Duration, be(250, 8)}, {P::StructuralComponents, refs({11})}}});
    // 10:00:00:00 at a base of 25 is 10 * 3600 * 25 = 900000 frames.
    b.add({ClassId::TimecodeComponent, 11,
           {{P::DataDefinition, label(kTimecodeDef)}, {P::Duration, be(250, 8)}, {P::RoundedTimecodeBase, be(25, 2)},
            {P::StartTimecode, be(900000, 8)}, {P::DropFrame, be(0, 1)}}});
    b.add({ClassId::TimelineTrack, 7, {{P::TrackID, be(2, 4)}, {P::EditRate, rational(25, 1)}, {P::Origin, be(3, 8)}, {P::SegmentRef, uid(8)}}});
    b.add({ClassId::Sequence, 8, {{P::DataDefinition, label(kPictureDef)}, {P::Duration, be(250, 8)}, {P::StructuralComponents, refs({12})}}});
    b.add({ClassId::SourceClip, 12, {{P::DataDefinition, label(kPictureDef)}, {P::Duration, be(250, 8)}, {P::SourcePackageID, umid(2)}}});
    // Origin is left out here, and sequence 10 has an empty component batch, so a well-formed
    // header includes both of these cases.
    b.add({ClassId::TimelineTrack, 9, {{P::TrackID, be(3, 4)}, {P::EditRate, rational(25, 1)}, {P::SegmentRef, uid(10)}}});
    b.add({ClassId::Sequence, 10, {{P::DataDefinition, label(kSoundDef)}, {P::Duration, be(250, 8)}, {P::StructuralComponents, refs({})}}});
    // The UMID umid(2) ties this package to source clip 12 and to set 40. These links go by
    // package id, not by instance UID.
    b.add({ClassId::SourcePackage, 20, {{P::PackageUID, umid(2)}, {P::PackageName, utf16("source")}, {P::DescriptorRef, uid(21)}}});
    b.add({ClassId::MultipleDescriptor, 21, {{P::FileDescriptors, refs({22, 24, 25})}, {P::SampleRate, rational(25, 1)}}});
    // Heights are per field: 2 * 540 = 1080 displayed lines, stored as 544 = 34 * 16 to fill whole
    // macroblocks. The line map has one entry for each field.
    b.add({ClassId::CDCIPictureDescriptor, 22,
           {{P::EssenceContainer, label(kAvcContainer)}, {P::ContainerDuration, be(250, 8)},
            {P::PictureEssenceCoding, label(kAvcIntra100Coding)}, {P::FrameLayout, be(1, 1)},
            {P::StoredWidth, be(1920, 4)}, {P::StoredHeight, be(544, 4)}, {P::DisplayWidth, be(1920, 4)},
            {P::DisplayHeight, be(540, 4)}, {P::AspectRatio, rational(16, 9)},
            {P::VideoLineMap, batch({be(21, 4), be(584, 4)}, 4)}, {P::ComponentDepth, be(10, 4)},
            {P::HorizontalSubsampling, be(2, 4)}, {P::VerticalSubsampling, be(1, 4)},
            {P::SubDescriptors, refs({23})}}});
    b.add({ClassId::AVCVideoSubDescriptor, 23,
           {{P::AVCProfile, be(122, 1)}, {P::AVCLevel, be(41, 1)}, {P::AVCMaximumGOPSize, be(1, 2)},
            {P::AVCMaximumBitrate, be(113664000, 4)}, {P::AVCProfileConstraint, be(0x10, 1)},
            {P::AVCDecodingDelay, be(0, 1)}, {P::AVCMaximumRefFrames, be(0, 1)},
            {P::AVCSequenceParameterSetFlag, be(0x30, 1)}, {P::AVCPictureParameterSetFlag, be(0x30, 1)}}});
    Bytes status(24, 0);
    status[0] = 0x85;
    // Two status blocks of 24 bytes go with the two channels. The mono descriptor 25 carries none.
    b.add({ClassId::AES3AudioDescriptor, 24,
           {{P::AudioSamplingRate, rational(48000, 1)}, {P::ChannelCount, be(2, 4)}, {P::QuantizationBits, be(24, 4)},
            {P::FixedChannelStatusData, batch({status, status}, 24)}}});
    b.add({ClassId::AES3AudioDescriptor, 25,
           {{P::AudioSamplingRate, rational(48000, 1)}, {P::ChannelCount, be(1, 4)}, {P::QuantizationBits, be(24, 4)}}});
    b.add({ClassId::EssenceContainerData, 40, {{P::LinkedPackageUID, umid(2)}, {P::IndexSID, be(2, 4)}, {P::BodySID, be(1, 4)}}});
    return b;
}

}  // namespace truv::testing
