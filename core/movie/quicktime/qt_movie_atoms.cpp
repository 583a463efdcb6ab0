/*
 * Reads the atoms that describe the movie as a whole, its tracks, edits, handlers and metadata.
 * Full atoms start in beginFull, which consumes version and flags and checks a minimum size; the
 * parse methods then read fields strictly in file order, since the stream position is their only
 * guide. File type and metadata data atoms have no such header and cast directly. Counted lists
 * are checked against the payload as they are read, or before it where rows have a fixed size.
 */
#include "core/movie/quicktime/qt_movie_atoms.h"

#include "core/movie/quicktime/qt_factory_macros.h"

namespace movapi {

// The name is optional, and an absent one differs from an empty one: asking for an absent name
// fails the check.
std::string MetadataHandlerAtom::name() const {
    util::assert_true(m_name.has_value(), "has name");
    return *m_name;
}

namespace {

// The full-atom header, then the minimum payload.
template <class Atom>
std::shared_ptr<Atom> beginFull(const AtomPtr& atom, const Stream& stream, InputLocator* locator,
                                const char* classText, std::uint64_t minimum, const char* sizeText) {
    // The cast comes first so that an atom of the wrong class is refused before any byte is
    // consumed.
    auto a = atomAs<Atom>(atom, classText);
    // A free function has no factory of its own to call, so a temporary one reads the version and
    // flags. The minimum passed in counts those 4 bytes.
    QTFullAtomFactory base;
    base.QTFullAtomFactory::parse(atom, stream, locator);
    util::assert_true(a->payloadSize() >= minimum, sizeText);
    return a;
}

// Keeps file order; callers pass fixed counts, 9 for a matrix and 3 for reserved words.
std::vector<std::uint32_t> readWords(std::istream& in, int count) {
    std::vector<std::uint32_t> words;
    for (int i = 0; i < count; ++i) words.push_back(readU32(in));
    return words;
}

template <class Atom>
void readDimensions(const AtomPtr& atom, const Stream& stream, InputLocator* locator,
                    const char* classText, const char* sizeText) {
    // Shared by clef, prof and enof, which have the same layout: 4 header bytes and two 32-bit
    // words make 12. The words are 16.16 fixed point, so a width of 320 is stored as 20971520.
    auto a = beginFull<Atom>(atom, stream, locator, classText, 12, sizeText);
    a->setWidth(readU32(*stream));
    a->setHeight(readU32(*stream));
}

}  // namespace

MOVAPI_ACCEPTS_CREATES(FileTypeCompatibilityAtomFactory, FileTypeCompatibilityAtom, "ftyp")
void FileTypeCompatibilityAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator*) {
    auto a = atomAs<FileTypeCompatibilityAtom>(atom, "is FileTypeCompatibilityAtom");
    // No version and flags here: the major brand is the first word of the payload.
    a->setMajorBrand(readU32(*stream));
    a->setMinorVersion(readU32(*stream));
    // Signed on purpose: a payload of 6 gives -2, which the check in the loop refuses, where an
    // unsigned value would wrap to a huge one.
    std::int64_t left = std::int64_t(a->payloadSize()) - 8;
    std::vector<FourCC> brands;
    while (left != 0) {
        // A payload of 20 leaves 12 bytes, or 3 brands. With 22 the remainder runs 14, 10, 6, 2
        // and is refused at 2; with 8 the list is empty.
        util::assert_true(left >= 4, "valid ftyp atom size");
        brands.push_back(readU32(*stream));
        left -= 4;
    }
    a->setCompatibleBrands(std::move(brands));
}

MOVAPI_ACCEPTS_CREATES(MovieHeaderAtomFactory, MovieHeaderAtom, "mvhd")
void MovieHeaderAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    // The 100 bytes are 4 of header, 20 for five words, 2 for volume, 10 reserved, 36 for the
    // matrix and 28 for seven closing words. Times are read as 32 bits wide.
    auto a = beginFull<MovieHeaderAtom>(atom, stream, locator, "is movie header atom", 100,
                                        "valid mvhd atom size");
    std::istream& in = *stream;
    a->setCreationTime(readU32(in));
    a->setModificationTime(readU32(in));
    a->setTimeScale(readU32(in));
    // Counted in time scale units: 240 at a scale of 600 is 0.4 seconds.
    a->setDuration(readU32(in));
    // Rate is 16.16 and volume 8.8 fixed point, so 1.0 is 65536 in one and 256 in the other.
    a->setPreferredRate(readU32(in));
    a->setPreferredVolume(readU16(in));
    std::vector<std::uint8_t> reserved;
    for (int i = 0; i < 10; ++i) reserved.push_back(readU8(in));
    a->setReserved(std::move(reserved));
    a->setMatrix(readWords(in, 9));
    a->setPreviewTime(readU32(in));
    a->setPreviewDuration(readU32(in));
    a->setPosterTime(readU32(in));
    a->setSelectionTime(readU32(in));
    a->setSelectionDuration(readU32(in));
    a->setCurrentTime(readU32(in));
    a->setNextTrackId(readU32(in));
}

MOVAPI_ACCEPTS_CREATES(TrackHeaderAtomFactory, TrackHeaderAtom, "tkhd")
void TrackHeaderAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    // The 84 bytes are 4 of header, 20 for five words, 8 reserved, 8 for four 16-bit fields, 36
    // for the matrix and 8 for the dimensions.
    auto a = beginFull<TrackHeaderAtom>(atom, stream, locator, "is Track header atom", 84,
                                        "valid tkhd atom size");
    std::istream& in = *stream;
    a->setCreationTime(readU32(in));
    a->setModificationTime(readU32(in));
    a->setTrackId(readU32(in));
    a->setReserved1(readU32(in));
    a->setDuration(readU32(in));
    // Read as one 64-bit value; it must still be consumed to keep the later fields aligned.
    a->setReserved2(readU64(in));
    a->setLayer(readU16(in));
    a->setAlternateGroup(readU16(in));
    a->setVolume(readU16(in));
    a->setReserved3(readU16(in));
    a->setMatrix(readWords(in, 9));
    // Track dimensions are 16.16 fixed point, unlike the whole pixels of a video sample
    // description.
    a->setTrackWidth(readU32(in));
    a->setTrackHeight(readU32(in));
}

MOVAPI_ACCEPTS_CREATES(TrackCleanApertureDimensionsAtomFactory, TrackCleanApertureDimensionsAtom, "clef")
void TrackCleanApertureDimensionsAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                                    InputLocator* locator) {
    readDimensions<TrackCleanApertureDimensionsAtom>(atom, stream, locator,
                                                     "is TrackCleanApertureDimensionsAtom",
                                                     "valid clef atom size");
}

MOVAPI_ACCEPTS_CREATES(TrackProductionApertureDimensionsAtomFactory,
                       TrackProductionApertureDimensionsAtom, "prof")
void TrackProductionApertureDimensionsAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                                         InputLocator* locator) {
    readDimensions<TrackProductionApertureDimensionsAtom>(atom, stream, locator,
                                                          "is TrackProductionApertureDimensionsAtom",
                                                          "valid prof atom size");
}

MOVAPI_ACCEPTS_CREATES(TrackEncodedPixelsDimensionsAtomFactory, TrackEncodedPixelsDimensionsAtom, "enof")
void TrackEncodedPixelsDimensionsAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                                    InputLocator* locator) {
    readDimensions<TrackEncodedPixelsDimensionsAtom>(atom, stream, locator,
                                                     "is TrackEncodedPixelsDimensionsAtom",
                                                     "valid enof atom size");
}

MOVAPI_ACCEPTS_CREATES(EditListAtomFactory, EditListAtom, "elst")
void EditListAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    auto a = beginFull<EditListAtom>(atom, stream, locator, "is EditListAtom", 8, "valid elst atom size");
    // Held in 64 bits for the product below. In 32 bits, a count of 357913942 times 12 would wrap
    // to 8 and match a payload of 16.
    const std::uint64_t count = readU32(*stream);
    util::assert_true(a->payloadSize() == 8 + 12 * count, "valid elst atom size");
    // Allocated only after the size check, so the count is backed by bytes the atom claims to
    // have.
    std::vector<EditListEntry> entries(static_cast<std::size_t>(count));
    for (auto& e : entries) {
        e.trackDuration = readU32(*stream);
        // An empty edit has media time -1, which appears here as 4294967295.
        e.mediaTime = readU32(*stream);
        e.mediaRate = readU32(*stream);
    }
    a->setEntries(std::move(entries));
}

MOVAPI_ACCEPTS_CREATES(MediaHeaderAtomFactory, MediaHeaderAtom, "mdhd")
void MediaHeaderAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    // 4 header bytes, four 32-bit words and two 16-bit fields make 24.
    auto a = beginFull<MediaHeaderAtom>(atom, stream, locator, "is media header atom", 24,
                                        "valid mdhd atom size");
    std::istream& in = *stream;
    a->setCreationTime(readU32(in));
    a->setModificationTime(readU32(in));
    a->setTimeScale(readU32(in));
    a->setDuration(readU32(in));
    a->setLanguage(readU16(in));
    a->setQuality(readU16(in));
}

MOVAPI_ACCEPTS_CREATES(HandlerReferenceAtomFactory, HandlerReferenceAtom, "hdlr")
void HandlerReferenceAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    // 4 header bytes and five words make 24; the 25th is the name's length byte or its terminator.
    auto a = beginFull<HandlerReferenceAtom>(atom, stream, locator, "is HandlerReferenceAtom", 25,
                                             "valid hdlr atom size");
    std::istream& in = *stream;
    a->setComponentType(readU32(in));
    a->setComponentSubtype(readU32(in));
    a->setComponentManufacturer(readU32(in));
    a->setComponentFlags(readU32(in));
    a->setComponentFlagsMask(readU32(in));
    // The two name forms cannot be told apart reliably from the bytes, so the factory's setting
    // decides. The counted form starts with a length: 10 characters need a payload of 35.
    if (!nullTerminatedNames()) {
        const std::uint64_t n = readU8(in);
        util::assert_true(25 + n <= a->payloadSize(), "valid hdlr atom size");
        a->setComponentName(readBlock(in, n));
        return;
    }
    std::string name;
    // The name ends at a zero byte or at the atom's end, whichever comes first. With a payload of
    // 30 at most 6 bytes are read, so a missing terminator cannot pull in the next atom.
    for (std::uint64_t i = 0; i < a->payloadSize() - 24; ++i) {
        const char c = char(readU8(in));
        if (c == '\0') break;
        name.push_back(c);
    }
    a->setComponentName(std::move(name));
}

MOVAPI_ACCEPTS_CREATES(MetadataHandlerAtomFactory, MetadataHandlerAtom, "hdlr")
void MetadataHandlerAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    // Shares the code hdlr with HandlerReferenceAtom but has another layout, so the parent that
    // registers a factory settles which is used. 4 header bytes and five words make 24.
    auto a = beginFull<MetadataHandlerAtom>(atom, stream, locator, "is MetadataHandlerAtom", 24,
                                            "valid hdlr atom size");
    std::istream& in = *stream;
    a->setPredefined(readU32(in));
    a->setHandlerType(readU32(in));
    a->setReserved(readWords(in, 3));
    // Leaves the name unset. Returning here also keeps the subtraction below from going under
    // zero.
    if (a->payloadSize() == 24) return;
    // The last byte is the terminator: a payload of 30 holds 5 characters, and 25 an empty name.
    a->setName(readBlock(in, a->payloadSize() - 25));
    util::assert_true(readU8(in) == 0, "metadata handler name is null terminated");
}

MOVAPI_ACCEPTS_CREATES(MetadataItemKeysAtomFactory, MetadataItemKeysAtom, "keys")
void MetadataItemKeysAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    auto a = beginFull<MetadataItemKeysAtom>(atom, stream, locator, "is MetadataItemKeysAtom", 8,
                                             "valid keys atom size");
    std::istream& in = *stream;
    const std::uint32_t count = readU32(in);
    // Tracks the bytes not yet taken by keys, so an entry is measured against what remains, not
    // against the whole atom.
    std::int64_t left = std::int64_t(a->payloadSize()) - 8;
    std::vector<MetadataKeyEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t keySize = readU32(in);
        // A key smaller than its own header would read backwards: refused like an overlong one.
        util::assert_true(keySize >= 8 && std::int64_t(keySize) <= left, "valid keys atom size");
        MetadataKeyEntry entry;
        entry.keyNamespace = readU32(in);
        // keySize counts itself and the namespace, 8 bytes together; a size of 35 means a key of
        // 27 bytes.
        entry.keyValue = readBlock(in, keySize - 8);
        // Stops at the first failed read instead of looping through the rest of a large count.
        util::assert_true(in.good(), "successful read");
        entries.push_back(std::move(entry));
        left -= keySize;
    }
    // Metadata items refer to keys by position, counted from 1, so the entries must stay in file
    // order.
    a->setEntries(std::move(entries));
}

MOVAPI_ACCEPTS_CREATES(MetadataItemDataAtomFactory, MetadataItemDataAtom, "data")
void MetadataItemDataAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator*) {
    auto a = atomAs<MetadataItemDataAtom>(atom, "is MetadataItemDataAtom");
    // Type indicator and locale take 8 bytes; a payload of exactly 8 is valid and gives an empty
    // value.
    util::assert_true(a->payloadSize() >= 8, "valid data atom size");
    a->setTypeIndicator(readU32(*stream));
    a->setLocale(readU32(*stream));
    const std::string value = readBlock(*stream, a->payloadSize() - 8);
    util::assert_true(stream->good(), "successful read");
    // Kept as bytes, since the type indicator decides whether they are text, a number or an image.
    a->setValue(std::vector<std::uint8_t>(value.begin(), value.end()));
}

}  // namespace movapi
