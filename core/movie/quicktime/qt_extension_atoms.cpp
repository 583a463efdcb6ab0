/*
 * Parses the small atoms that extend video, sound and timecode sample descriptions. Each parse
 * takes the atom as its own class, checks the payload against the bytes it is about to read, and
 * then stores the fields in file order. Apart from the empty terminator, the size checks are
 * minimums: bytes left over are reported and skipped by readAtomAt once parse returns. The sound
 * extensions for format, byte order and terminator are registered as sub-factories of the "wave"
 * factory, which reaches them through readAtom.
 */
#include "core/movie/quicktime/qt_extension_atoms.h"

#include "core/movie/quicktime/qt_factory_macros.h"

namespace movapi {

MOVAPI_ACCEPTS_CREATES(FieldVideoSampleDescriptionExtensionAtomFactory,
                       FieldVideoSampleDescriptionExtensionAtom, "fiel")
void FieldVideoSampleDescriptionExtensionAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                                            InputLocator*) {
    auto a = atomAs<FieldVideoSampleDescriptionExtensionAtom>(
        atom, "is FieldVideoSampleDescriptionExtensionAtom atom");
    // Checked before any read, so a short atom fails with its own text instead of taking bytes
    // from whatever follows it. The same order holds in the parsers below.
    util::assert_true(a->payloadSize() >= 2, "valid fiel atom size");
    a->setFieldCount(readU8(*stream));
    a->setFieldOrdering(readU8(*stream));
}

MOVAPI_ACCEPTS_CREATES(PixelAspectRatioVideoSampleDescriptionExtensionAtomFactory,
                       PixelAspectRatioVideoSampleDescriptionExtensionAtom, "pasp")
void PixelAspectRatioVideoSampleDescriptionExtensionAtomFactory::parse(const AtomPtr& atom,
                                                                       const Stream& stream,
                                                                       InputLocator*) {
    auto a = atomAs<PixelAspectRatioVideoSampleDescriptionExtensionAtom>(
        atom, "is PixelAspectRatioVideoSampleDescriptionExtensionAtom atom");
    util::assert_true(a->payloadSize() >= 8, "valid pasp atom size");
    a->setHorizontalSpacing(readU32(*stream));
    a->setVerticalSpacing(readU32(*stream));
}

MOVAPI_ACCEPTS_CREATES(ColorParametersVideoSampleDescriptionExtensionAtomFactory,
                       ColorParametersVideoSampleDescriptionExtensionAtom, "colr")
void ColorParametersVideoSampleDescriptionExtensionAtomFactory::parse(const AtomPtr& atom,
                                                                      const Stream& stream,
                                                                      InputLocator*) {
    auto a = atomAs<ColorParametersVideoSampleDescriptionExtensionAtom>(
        atom, "is ColorParametersVideoSampleDescriptionExtensionAtom atom");
    // Four bytes of type and three 16-bit indexes. The minimum applies to every type, including
    // those whose indexes are not read.
    util::assert_true(a->payloadSize() >= 10, "valid colr atom size");
    a->setColorParameterType(readU32(*stream));
    // For another type the three indexes stay as createAtom left them, and the unread bytes are
    // skipped by readAtomAt with a warning.
    if (a->colorParameterType() != fourCC("nclc")) return;
    a->setPrimariesIndex(readU16(*stream));
    a->setTransferFunctionIndex(readU16(*stream));
    a->setMatrixIndex(readU16(*stream));
}

MOVAPI_ACCEPTS_CREATES(CleanApertureVideoSampleDescriptionExtensionAtomFactory,
                       CleanApertureVideoSampleDescriptionExtensionAtom, "clap")
void CleanApertureVideoSampleDescriptionExtensionAtomFactory::parse(const AtomPtr& atom,
                                                                    const Stream& stream,
                                                                    InputLocator*) {
    auto a = atomAs<CleanApertureVideoSampleDescriptionExtensionAtom>(
        atom, "is CleanApertureVideoSampleDescriptionExtensionAtom atom");
    // Four fractions of two 32-bit words each, 4 * 8 = 32 bytes. A zero denominator is stored as
    // read, so code that divides by one must test for it first.
    util::assert_true(a->payloadSize() >= 32, "valid clap atom size");
    std::istream& in = *stream;
    a->setApertureWidthNumerator(readU32(in));
    a->setApertureWidthDenominator(readU32(in));
    a->setApertureHeightNumerator(readU32(in));
    a->setApertureHeightDenominator(readU32(in));
    a->setHorizontalOffsetNumerator(readU32(in));
    a->setHorizontalOffsetDenominator(readU32(in));
    a->setVerticalOffsetNumerator(readU32(in));
    a->setVerticalOffsetDenominator(readU32(in));
}

MOVAPI_ACCEPTS_CREATES(FormatSoundSampleDescriptionExtensionAtomFactory,
                       FormatSoundSampleDescriptionExtensionAtom, "frma")
void FormatSoundSampleDescriptionExtensionAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                                             InputLocator*) {
    auto a = atomAs<FormatSoundSampleDescriptionExtensionAtom>(
        atom, "is FormatSoundSampleDescriptionExtensionAtom atom");
    util::assert_true(a->payloadSize() >= 4, "valid frma atom size");
    // Read big-endian, so the value can be compared directly with a fourCC() constant.
    a->setDataFormat(readU32(*stream));
}

MOVAPI_ACCEPTS_CREATES(EndianSoundSampleDescriptionExtensionAtomFactory,
                       EndianSoundSampleDescriptionExtensionAtom, "enda")
void EndianSoundSampleDescriptionExtensionAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                                             InputLocator*) {
    auto a = atomAs<EndianSoundSampleDescriptionExtensionAtom>(
        atom, "is EndianSoundSampleDescriptionExtensionAtom atom");
    util::assert_true(a->payloadSize() >= 2, "valid enda atom size");
    a->setLittleEndian(readU16(*stream));
}

// This type is four zero bytes rather than text, so it is compared as a number.
bool TerminatorSoundSampleDescriptionExtensionAtomFactory::accepts(FourCC type) { return type == 0; }
AtomPtr TerminatorSoundSampleDescriptionExtensionAtomFactory::createAtom() {
    return std::make_shared<TerminatorSoundSampleDescriptionExtensionAtom>();
}
void TerminatorSoundSampleDescriptionExtensionAtomFactory::parse(const AtomPtr& atom, const Stream&,
                                                                 InputLocator*) {
    auto a = atomAs<TerminatorSoundSampleDescriptionExtensionAtom>(
        atom, "is TerminatorSoundSampleDescriptionExtensionAtom atom");
    // The payload must be empty; even one extra byte is refused, where the other parsers would
    // leave it to be skipped.
    util::assert_true(a->payloadSize() == 0, "valid terminator atom size");
}

MOVAPI_ACCEPTS_CREATES(AudioChannelLayoutAtomFactory, AudioChannelLayoutAtom, "chan")
void AudioChannelLayoutAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                          InputLocator* locator) {
    auto a = atomAs<AudioChannelLayoutAtom>(atom, "is AudioChannelLayoutAtom");
    // Must come first, as it consumes the version and flags that stand before the layout tag.
    QTFullAtomFactory::parse(atom, stream, locator);
    // Four bytes of version and flags, then tag, bitmap and count at four bytes each.
    util::assert_true(a->payloadSize() >= 16, "valid chan atom size");
    std::istream& in = *stream;
    a->setLayoutTag(readU32(in));
    a->setChannelBitmap(readU32(in));
    // Held in 64 bits so that 20 * n cannot wrap. A count of 214748365 gives 4294967300, which
    // would be only 4 in 32 bits and would pass the check below.
    const std::uint64_t n = readU32(in);
    // Must precede the vector, whose allocation depends on n. The payload is already known to lie
    // within the stream, so the count is bounded by real data. Two descriptions need 16 + 40 = 56
    // bytes.
    util::assert_true(a->payloadSize() >= 16 + 20 * n, "valid chan atom size");
    std::vector<ChannelDescription> descriptions(static_cast<std::size_t>(n));
    for (auto& d : descriptions) {
        d.channelLabel = readU32(in);
        d.channelFlags = readU32(in);
        for (auto& word : d.coordinates) word = readU32(in);
    }
    a->setChannelDescriptions(std::move(descriptions));
}

MOVAPI_ACCEPTS_CREATES(TimecodeNameSourceReferenceAtomFactory, TimecodeNameSourceReferenceAtom, "name")
void TimecodeNameSourceReferenceAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                                   InputLocator*) {
    auto a = atomAs<TimecodeNameSourceReferenceAtom>(atom, "is TimecodeNameSourceReferenceAtom atom");
    util::assert_true(a->payloadSize() >= 4, "valid name atom size");
    // The length counts only the name bytes, not itself or the language that follows it. With a
    // payload of 8, a length of 4 passes and 5 fails.
    const std::uint64_t length = readU16(*stream);
    a->setLanguage(readU16(*stream));
    util::assert_true(a->payloadSize() >= 4 + length, "valid name atom size");
    // The bytes are kept as they stand, with no terminator removed. A length of 0 gives an empty
    // name.
    a->setName(readBlock(*stream, length));
}

MOVAPI_CONTAINER_ACCEPTS_CREATES(DecompressionParametersSoundSampleDescriptionExtensionAtomFactory,
                                 DecompressionParametersSoundSampleDescriptionExtensionAtom, "wave")
DecompressionParametersSoundSampleDescriptionExtensionAtomFactory::
    DecompressionParametersSoundSampleDescriptionExtensionAtomFactory() {
    // Sub-factories are searched from the last added, so these three are asked before any
    // registered earlier. They accept different types, so their order among themselves does not
    // matter.
    addSubFactory(std::make_shared<FormatSoundSampleDescriptionExtensionAtomFactory>());
    addSubFactory(std::make_shared<EndianSoundSampleDescriptionExtensionAtomFactory>());
    addSubFactory(std::make_shared<TerminatorSoundSampleDescriptionExtensionAtomFactory>());
}

}  // namespace movapi
