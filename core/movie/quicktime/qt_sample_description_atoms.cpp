/*
 * Parses the sample description table and its entries. The table factory reads a count and then
 * that many child atoms, each routed by type to the video, sound or timecode factory, or to the
 * generic one when none of these takes it. Each entry parser first calls parseHeader for the eight
 * bytes common to all entries, then checks the payload against the size of its fixed fields and
 * reads them in file order. Video and sound entries end with a run of extension atoms collected by
 * readExtensions, while a timecode entry may hold a single source reference atom.
 */
#include "core/movie/quicktime/qt_sample_description_atoms.h"

#include "core/api/message_ids.h"
#include "core/movie/quicktime/qt_extension_atoms.h"
#include "core/movie/quicktime/qt_factory_macros.h"

namespace movapi {
namespace {

std::string entrySizeText(const QTAtom& atom) { return "valid " + fourCCText(atom.type()) + " atom size"; }

}  // namespace

SampleDescriptionAtomFactory::SampleDescriptionAtomFactory() {
    // Must stay first: its accepts() takes every type and warns, so it has to be asked after the
    // three specific factories.
    addSubFactory(std::make_shared<SampleDescriptionElementAtomFactory>());
    addSubFactory(std::make_shared<VideoSampleDescriptionAtomFactory>());
    addSubFactory(std::make_shared<SoundSampleDescriptionAtomFactory>());
    addSubFactory(std::make_shared<TimecodeSampleDescriptionAtomFactory>());
}

MOVAPI_ACCEPTS_CREATES(SampleDescriptionAtomFactory, SampleDescriptionAtom, "stsd")

void SampleDescriptionAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                         InputLocator* locator) {
    auto a = atomAs<SampleDescriptionAtom>(atom, "is SampleDescriptionAtom");
    // Reads the version and flags, leaving the stream at the entry count. The eight bytes demanded
    // next are those four plus the four of the count.
    QTFullAtomFactory::parse(atom, stream, locator);
    util::assert_true(a->payloadSize() >= 8, "valid stsd atom size");
    const std::uint32_t count = readU32(*stream);
    std::vector<std::shared_ptr<SampleDescriptionElementAtom>> entries;
    // The count drives the loop, not the payload size; a count of zero gives an empty list. Each
    // entry must come back as a SampleDescriptionElementAtom, which the cast checks.
    for (std::uint32_t i = 0; i < count; ++i)
        entries.push_back(atomAs<SampleDescriptionElementAtom>(readAtom(stream, locator),
                                                               "is SampleDescriptionElementAtom"));
    a->setEntries(std::move(entries));
}

// Has a side effect: each call reports a warning, so do not call it merely to probe a type. The
// derived factories replace it and stay silent.
bool SampleDescriptionElementAtomFactory::accepts(FourCC type) {
    warn(E_MOV_UNKNOWN_ATOM, "unknown sample description element atom " + fourCCText(type));
    return true;
}

AtomPtr SampleDescriptionElementAtomFactory::createAtom() {
    return std::make_shared<SampleDescriptionElementAtom>();
}

void SampleDescriptionElementAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                                InputLocator*) {
    parseHeader(atom, stream);
}

// Reads six reserved bytes and a 16-bit data reference index. It makes its own check for eight
// bytes because it runs before the callers test for their larger minimum.
void SampleDescriptionElementAtomFactory::parseHeader(const AtomPtr& atom, const Stream& stream) {
    auto a = atomAs<SampleDescriptionElementAtom>(atom, "is SampleDescriptionElementAtom");
    util::assert_true(a->payloadSize() >= 8, "valid sample description atom size");
    std::vector<std::uint8_t> reserved;
    for (int i = 0; i < 6; ++i) reserved.push_back(readU8(*stream));
    a->setReserved(std::move(reserved));
    a->setDataReferenceIndex(readU16(*stream));
}

// The byte count is signed so that an extension larger than the remaining space shows up as a
// negative result, which the callers reject. With 20 bytes left, a 16-byte extension leaves 4 and
// ends the loop; a 24-byte one leaves -4. The extensions are resolved among the sub-factories of
// the entry factory this is called on.
std::int64_t SampleDescriptionElementAtomFactory::readExtensions(const Stream& stream,
                                                                 InputLocator* locator,
                                                                 std::int64_t left,
                                                                 std::vector<AtomPtr>& extensions) {
    while (left >= 8) {
        AtomPtr extension = readAtom(stream, locator);
        extensions.push_back(extension);
        // The whole atom is subtracted, its header included, since the remaining count covers
        // complete atoms.
        left -= std::int64_t(extension->atomSize());
    }
    return left;
}

VideoSampleDescriptionAtomFactory::VideoSampleDescriptionAtomFactory()
    : m_proResTypes{fourCC("apch"), fourCC("apcn"), fourCC("apcs"),
                    fourCC("apco"), fourCC("ap4h"), fourCC("ap4x")} {
    addSubFactory(std::make_shared<QTUnknownAtomFactory>());
    addSubFactory(std::make_shared<FieldVideoSampleDescriptionExtensionAtomFactory>());
    addSubFactory(std::make_shared<PixelAspectRatioVideoSampleDescriptionExtensionAtomFactory>());
    addSubFactory(std::make_shared<ColorParametersVideoSampleDescriptionExtensionAtomFactory>());
    addSubFactory(std::make_shared<CleanApertureVideoSampleDescriptionExtensionAtomFactory>());
}

AtomPtr VideoSampleDescriptionAtomFactory::createAtom() {
    return std::make_shared<VideoSampleDescriptionAtom>();
}

void VideoSampleDescriptionAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                              InputLocator* locator) {
    auto a = atomAs<VideoSampleDescriptionAtom>(atom, "is VideoSampleDescriptionAtom");
    parseHeader(atom, stream);
    const std::string sizeText = entrySizeText(*a);
    // 78 bytes are the 8 of the entry header plus 70 of fixed video fields. The check must come
    // before the subtraction further down, so that the space for extensions cannot start out below
    // zero.
    util::assert_true(a->payloadSize() >= 78, sizeText.c_str());
    std::istream& in = *stream;
    a->setVersion(readU16(in));
    a->setRevisionLevel(readU16(in));
    a->setVendor(readU32(in));
    a->setTemporalQuality(readU32(in));
    a->setSpatialQuality(readU32(in));
    a->setWidth(readU16(in));
    a->setHeight(readU16(in));
    a->setHorizontalResolution(readU32(in));
    a->setVerticalResolution(readU32(in));
    a->setDataSize(readU32(in));
    a->setFrameCount(readU16(in));
    const std::uint8_t length = readU8(in);
    // The name sits in a fixed 32-byte field: one length byte and 31 bytes of text and padding. A
    // greater length would make the seek below go backwards.
    util::assert_true(length <= 31, "valid compressor name length");
    a->setCompressorName(readBlock(in, length));
    // Skips the padding so that the depth is read from its fixed place; a 16-character name leaves
    // 15 bytes to skip.
    in.seekg(31 - length, std::ios_base::cur);
    a->setDepth(readU16(in));
    a->setColorTableId(std::int16_t(readU16(in)));
    // The stored 0xFFFF becomes -1 through the signed cast. In the format an ID of 0 means that a
    // color table follows right here, where this parser expects the first extension.
    util::assert_true(a->colorTableId() == -1, "supported color table ID");
    std::vector<AtomPtr> extensions;
    const std::int64_t left =
        readExtensions(stream, locator, std::int64_t(a->payloadSize() - 78), extensions);
    a->setExtensions(std::move(extensions));
    // Four leftover bytes are too few for an atom header and are stepped over without a look at
    // their value. Any other remainder, negative ones included, fails.
    util::assert_true(left == 0 || left == 4, sizeText.c_str());
    in.seekg(left, std::ios_base::cur);
}

SoundSampleDescriptionAtomFactory::SoundSampleDescriptionAtomFactory() {
    addSubFactory(std::make_shared<QTUnknownAtomFactory>());
    addSubFactory(std::make_shared<DecompressionParametersSoundSampleDescriptionExtensionAtomFactory>());
    addSubFactory(std::make_shared<AudioChannelLayoutAtomFactory>());
}

MOVAPI_ACCEPTS_CREATES(SoundSampleDescriptionAtomFactory, SoundSampleDescriptionAtom, "in24")

void SoundSampleDescriptionAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                              InputLocator* locator) {
    auto a = atomAs<SoundSampleDescriptionAtom>(atom, "is SoundSampleDescriptionAtom");
    parseHeader(atom, stream);
    const std::string sizeText = entrySizeText(*a);
    // 44 bytes are the 8 of the entry header, 20 of basic sound fields and the 16 of the four
    // packet and frame fields that version 1 adds. A short version 0 entry therefore fails here,
    // before its version is looked at.
    util::assert_true(a->payloadSize() >= 44, sizeText.c_str());
    std::istream& in = *stream;
    a->setVersion(readU16(in));
    // Other versions do not have the same four fields after the sample rate, so reading on would
    // take extension bytes for field values.
    util::assert_true(a->version() == 1, "supported SoundSampleDescriptionAtom version");
    a->setRevisionLevel(readU16(in));
    a->setVendor(readU32(in));
    a->setNumberOfChannels(readU16(in));
    a->setSampleSize(readU16(in));
    a->setCompressionId(std::int16_t(readU16(in)));
    a->setPacketSize(readU16(in));
    a->setSampleRate(readU32(in));
    a->setSamplesPerPacket(readU32(in));
    a->setBytesPerPacket(readU32(in));
    a->setBytesPerFrame(readU32(in));
    a->setBytesPerSample(readU32(in));
    std::vector<AtomPtr> extensions;
    const std::int64_t left =
        readExtensions(stream, locator, std::int64_t(a->payloadSize() - 44), extensions);
    a->setExtensions(std::move(extensions));
    util::assert_true(left == 0 || left == 4, sizeText.c_str());
    in.seekg(left, std::ios_base::cur);
}

TimecodeSampleDescriptionAtomFactory::TimecodeSampleDescriptionAtomFactory() {
    addSubFactory(std::make_shared<QTUnknownAtomFactory>());
    addSubFactory(std::make_shared<TimecodeNameSourceReferenceAtomFactory>());
}

MOVAPI_ACCEPTS_CREATES(TimecodeSampleDescriptionAtomFactory, TimecodeSampleDescriptionAtom, "tmcd")

void TimecodeSampleDescriptionAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                                 InputLocator* locator) {
    auto a = atomAs<TimecodeSampleDescriptionAtom>(atom, "is TimecodeSampleDescriptionAtom");
    parseHeader(atom, stream);
    // 26 bytes are the 8 of the entry header plus 18 of timecode fields; passing this check keeps
    // the subtraction at the end from going below zero.
    util::assert_true(a->payloadSize() >= 26, entrySizeText(*a).c_str());
    std::istream& in = *stream;
    a->setReserved1(readU32(in));
    a->setFlags(readU32(in));
    a->setTimeScale(readU32(in));
    a->setFrameDuration(readU32(in));
    a->setNumberOfFrames(readU8(in));
    a->setReserved2(readU8(in));
    // The source reference is optional: with fewer than eight bytes left there is no room for an
    // atom header, and the pointer stays null. At most one atom is read.
    if (a->payloadSize() - 26 >= 8) a->setSourceReferenceAtom(readAtom(stream, locator));
}

}  // namespace movapi
