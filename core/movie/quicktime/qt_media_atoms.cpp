/*
 * Turns the bytes below a media information atom into typed atoms. Container factories only
 * register the factories of the children they expect, while leaf factories read their fields in
 * file order. A leaf's parse casts the atom, lets QTFullAtomFactory consume version and flags,
 * checks the payload size and then reads. payloadSize() includes those four header bytes, so the
 * minimum sizes here do too. Sample tables must also match their entry count exactly before
 * storage is made.
 */
#include "core/movie/quicktime/qt_media_atoms.h"

#include "core/movie/quicktime/qt_factory_macros.h"
#include "core/movie/quicktime/qt_movie_atoms.h"
#include "core/movie/quicktime/qt_sample_description_atoms.h"

namespace movapi {

MOVAPI_CONTAINER_ACCEPTS_CREATES(MediaInformationAtomFactory, MediaInformationAtom, "minf")
MediaInformationAtomFactory::MediaInformationAtomFactory() {
    // The three header kinds are all registered because the media type decides which one a track
    // carries: video, sound, or the base header used by timecode.
    addSubFactory(std::make_shared<VideoMediaInformationHeaderAtomFactory>());
    addSubFactory(std::make_shared<SoundMediaInformationHeaderAtomFactory>());
    addSubFactory(std::make_shared<BaseMediaInformationHeaderAtomFactory>());
    addSubFactory(std::make_shared<HandlerReferenceAtomFactory>());
    addSubFactory(std::make_shared<DataInformationAtomFactory>());
    addSubFactory(std::make_shared<SampleTableAtomFactory>());
}

MOVAPI_CONTAINER_ACCEPTS_CREATES(BaseMediaInformationHeaderAtomFactory, BaseMediaInformationHeaderAtom, "gmhd")
BaseMediaInformationHeaderAtomFactory::BaseMediaInformationHeaderAtomFactory() {
    addSubFactory(std::make_shared<BaseMediaInfoAtomFactory>());
    // Timecode settings are nested two levels down: gmhd holds tmcd, which holds tcmi.
    addSubFactory(std::make_shared<TimecodeAtomFactory>());
}

// The code tmcd also names a timecode sample description. Registering this factory only under gmhd
// keeps the two meanings apart.
MOVAPI_CONTAINER_ACCEPTS_CREATES(TimecodeAtomFactory, TimecodeAtom, "tmcd")
TimecodeAtomFactory::TimecodeAtomFactory() {
    addSubFactory(std::make_shared<TimecodeMediaInformationHeaderAtomFactory>());
}

MOVAPI_CONTAINER_ACCEPTS_CREATES(DataInformationAtomFactory, DataInformationAtom, "dinf")
DataInformationAtomFactory::DataInformationAtomFactory() {
    addSubFactory(std::make_shared<DataReferenceAtomFactory>());
}

MOVAPI_CONTAINER_ACCEPTS_CREATES(SampleTableAtomFactory, SampleTableAtom, "stbl")
SampleTableAtomFactory::SampleTableAtomFactory() {
    addSubFactory(std::make_shared<SampleDescriptionAtomFactory>());
    addSubFactory(std::make_shared<TimeToSampleAtomFactory>());
    addSubFactory(std::make_shared<SampleToChunkAtomFactory>());
    addSubFactory(std::make_shared<SampleSizeAtomFactory>());
    // This factory is told its code, so free space between the tables is accepted as an atom of
    // its own.
    addSubFactory(std::make_shared<FreeSpaceAtomFactory>("free"));
    addSubFactory(std::make_shared<ChunkOffsetAtomFactory>());
}

MOVAPI_ACCEPTS_CREATES(VideoMediaInformationHeaderAtomFactory, VideoMediaInformationHeaderAtom, "vmhd")
void VideoMediaInformationHeaderAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                                   InputLocator* locator) {
    auto a = atomAs<VideoMediaInformationHeaderAtom>(atom, "is VideoMediaInformationHeaderAtom");
    // Must run before the field reads, as it moves the stream past version and flags.
    QTFullAtomFactory::parse(atom, stream, locator);
    // 4 header bytes plus four 16-bit fields make 12.
    util::assert_true(a->payloadSize() >= 12, "valid vmhd atom size");
    a->setGraphicsMode(readU16(*stream));
    a->setOpcolorRed(readU16(*stream));
    a->setOpcolorGreen(readU16(*stream));
    a->setOpcolorBlue(readU16(*stream));
}

MOVAPI_ACCEPTS_CREATES(SoundMediaInformationHeaderAtomFactory, SoundMediaInformationHeaderAtom, "smhd")
void SoundMediaInformationHeaderAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                                   InputLocator* locator) {
    auto a = atomAs<SoundMediaInformationHeaderAtom>(atom, "is SoundMediaInformationHeaderAtom");
    QTFullAtomFactory::parse(atom, stream, locator);
    // 4 header bytes plus two 16-bit fields make 8.
    util::assert_true(a->payloadSize() >= 8, "valid smhd atom size");
    a->setBalance(readU16(*stream));
    a->setReserved(readU16(*stream));
}

MOVAPI_ACCEPTS_CREATES(BaseMediaInfoAtomFactory, BaseMediaInfoAtom, "gmin")
void BaseMediaInfoAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    auto a = atomAs<BaseMediaInfoAtom>(atom, "is BaseMediaInfoAtom");
    QTFullAtomFactory::parse(atom, stream, locator);
    // 4 header bytes plus six 16-bit fields make 16.
    util::assert_true(a->payloadSize() >= 16, "valid gmin atom size");
    std::istream& in = *stream;
    a->setGraphicsMode(readU16(in));
    a->setOpcolorRed(readU16(in));
    a->setOpcolorGreen(readU16(in));
    a->setOpcolorBlue(readU16(in));
    a->setBalance(readU16(in));
    a->setReserved(readU16(in));
}

MOVAPI_ACCEPTS_CREATES(TimecodeMediaInformationHeaderAtomFactory, TimecodeMediaInformationHeaderAtom, "tcmi")
void TimecodeMediaInformationHeaderAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                                      InputLocator* locator) {
    auto a = atomAs<TimecodeMediaInformationHeaderAtom>(atom, "is TimecodeMediaInformationHeaderAtom");
    QTFullAtomFactory::parse(atom, stream, locator);
    // 4 header bytes, ten 16-bit fields and the length byte of the font name make 25.
    util::assert_true(a->payloadSize() >= 25, "valid tcmi atom size");
    std::istream& in = *stream;
    a->setTextFont(readU16(in));
    a->setTextFace(readU16(in));
    a->setTextSize(readU16(in));
    a->setReserved(readU16(in));
    a->setTextColorRed(readU16(in));
    a->setTextColorGreen(readU16(in));
    a->setTextColorBlue(readU16(in));
    a->setBackgroundColorRed(readU16(in));
    a->setBackgroundColorGreen(readU16(in));
    a->setBackgroundColorBlue(readU16(in));
    const std::uint64_t length = readU8(in);
    // The name is counted, not terminated, and its length is known only now. A 5-byte name needs a
    // payload of at least 30; checking first keeps the read inside the atom.
    util::assert_true(a->payloadSize() >= 25 + length, "valid tcmi atom size");
    a->setFontName(readBlock(in, length));
}

DataReferenceAtomFactory::DataReferenceAtomFactory() {
    // The one child factory accepts any type, so entries of every reference kind end up as the
    // same class.
    addSubFactory(std::make_shared<DataReferenceElementAtomFactory>());
}

MOVAPI_ACCEPTS_CREATES(DataReferenceAtomFactory, DataReferenceAtom, "dref")
void DataReferenceAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    auto a = atomAs<DataReferenceAtom>(atom, "is DataReferenceAtom");
    QTFullAtomFactory::parse(atom, stream, locator);
    // 4 header bytes plus the 32-bit entry count; a count of 0 gives an empty list.
    util::assert_true(a->payloadSize() >= 8, "valid dref atom size");
    const std::uint32_t count = readU32(*stream);
    std::vector<std::shared_ptr<DataReferenceElementAtom>> entries;
    // Entries are atoms with their own headers and varying sizes, so they go through readAtom and
    // cannot be checked like a table of equal rows.
    for (std::uint32_t i = 0; i < count; ++i)
        entries.push_back(
            atomAs<DataReferenceElementAtom>(readAtom(stream, locator), "is DataReferenceElementAtom"));
    a->setEntries(std::move(entries));
}

// The type code says what kind of reference it is, and it stays on the atom for readers of the
// data.
bool DataReferenceElementAtomFactory::accepts(FourCC) { return true; }
AtomPtr DataReferenceElementAtomFactory::createAtom() { return std::make_shared<DataReferenceElementAtom>(); }
void DataReferenceElementAtomFactory::parse(const AtomPtr& atom, const Stream& stream,
                                            InputLocator* locator) {
    auto a = atomAs<DataReferenceElementAtom>(atom, "is DataReferenceElementAtom");
    QTFullAtomFactory::parse(atom, stream, locator);
    // Version and flags are already consumed, so a payload of 16 leaves 12 data bytes and a
    // payload of 4 leaves none.
    const std::string bytes = readBlock(*stream, a->payloadSize() - 4);
    // Checked before setData so that a short read does not pass for a complete reference.
    util::assert_true(stream->good(), "successful get()");
    a->setData(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

namespace {

// Exact table sizes come before any storage is made; 64-bit products cannot wrap.
void checkTable(const QTAtom& atom, std::uint64_t fixed, std::uint64_t count, std::uint64_t entrySize,
                const char* text) {
    // For stts with 3 entries, 8 + 3 * 8 = 32 is the one accepted payload; 31 and 33 are both
    // refused. Equality also means the read loops end exactly at the atom's end.
    util::assert_true(atom.payloadSize() == fixed + count * entrySize, text);
}

}  // namespace

MOVAPI_ACCEPTS_CREATES(TimeToSampleAtomFactory, TimeToSampleAtom, "stts")
void TimeToSampleAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    auto a = atomAs<TimeToSampleAtom>(atom, "is TimeToSampleAtom");
    QTFullAtomFactory::parse(atom, stream, locator);
    // Makes sure the count itself lies inside the atom before it is read; the exact check can only
    // follow once the count is known.
    util::assert_true(a->payloadSize() >= 8, "valid stts atom size");
    const std::uint32_t n = readU32(*stream);
    checkTable(*a, 8, n, 8, "valid stts atom size");
    // A count of 0 passes the check with a payload of 8 and leaves the table empty.
    std::vector<TimeToSampleEntry> entries(n);
    for (auto& e : entries) {
        e.sampleCount = readU32(*stream);
        e.sampleDuration = readU32(*stream);
    }
    a->setEntries(std::move(entries));
}

MOVAPI_ACCEPTS_CREATES(SampleToChunkAtomFactory, SampleToChunkAtom, "stsc")
void SampleToChunkAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    auto a = atomAs<SampleToChunkAtom>(atom, "is SampleToChunkAtom");
    QTFullAtomFactory::parse(atom, stream, locator);
    util::assert_true(a->payloadSize() >= 8, "valid stsc atom size");
    const std::uint32_t n = readU32(*stream);
    // Rows are three 32-bit words, so 2 entries need 8 + 2 * 12 = 32 bytes.
    checkTable(*a, 8, n, 12, "valid stsc atom size");
    std::vector<SampleToChunkEntry> entries(n);
    for (auto& e : entries) {
        e.firstChunk = readU32(*stream);
        e.samplesPerChunk = readU32(*stream);
        e.sampleDescriptionId = readU32(*stream);
    }
    a->setEntries(std::move(entries));
}

MOVAPI_ACCEPTS_CREATES(SampleSizeAtomFactory, SampleSizeAtom, "stsz")
void SampleSizeAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    auto a = atomAs<SampleSizeAtom>(atom, "is SampleSizeAtom");
    QTFullAtomFactory::parse(atom, stream, locator);
    util::assert_true(a->payloadSize() >= 12, "valid stsz atom size");
    a->setSampleSize(readU32(*stream));
    a->setSampleCount(readU32(*stream));
    // A non-zero size applies to all samples and no table follows, so sampleSizes is not set. With
    // size 6 and count 100 the samples take 600 bytes. The count is stored in both cases.
    if (a->sampleSize() != 0) return;
    // Here the fixed part is 12, for header, common size and count; 10 samples need 12 + 10 * 4 =
    // 52 bytes.
    checkTable(*a, 12, a->sampleCount(), 4, "valid stsz atom size");
    std::vector<std::uint32_t> sizes(a->sampleCount());
    for (auto& s : sizes) s = readU32(*stream);
    a->setSampleSizes(std::move(sizes));
}

// One factory serves both widths, so readers deal with a single atom class whatever the file used.
bool ChunkOffsetAtomFactory::accepts(FourCC type) {
    return matchesFourCC("stco", type) || matchesFourCC("co64", type);
}
AtomPtr ChunkOffsetAtomFactory::createAtom() { return std::make_shared<ChunkOffsetAtom>(); }
void ChunkOffsetAtomFactory::parse(const AtomPtr& atom, const Stream& stream, InputLocator* locator) {
    auto a = atomAs<ChunkOffsetAtom>(atom, "is ChunkOffsetAtom");
    QTFullAtomFactory::parse(atom, stream, locator);
    // createAtom does not know the code, so the atom's type must be set before parse is called. It
    // picks both the entry width and the error text.
    const bool narrow = a->type() == fourCC("stco");
    const char* text = narrow ? "valid stco atom size" : "valid co64 atom size";
    util::assert_true(a->payloadSize() >= 8, text);
    const std::uint32_t n = readU32(*stream);
    // Three chunks need 20 bytes as stco and 32 as co64.
    checkTable(*a, 8, n, narrow ? 4 : 8, text);
    std::vector<std::uint64_t> offsets(n);
    // Both branches yield a 64-bit value; the narrow one is zero-extended, so offsets above 2 GiB
    // stay positive.
    for (auto& o : offsets) o = narrow ? readU32(*stream) : readU64(*stream);
    a->setChunkOffsets(std::move(offsets));
}

}  // namespace movapi
