// Values held by the atom tree, the registry's choices and the reader's warnings.
#include <gtest/gtest.h>

#include "core/api/message_ids.h"
#include "core/movie/quicktime/qt_extension_atoms.h"
#include "core/movie/quicktime/qt_media_atoms.h"
#include "core/movie/quicktime/qt_movie_atoms.h"
#include "core/movie/quicktime/qt_sample_description_atoms.h"
#include "core/movie/quicktime/qt_test_support.h"

namespace {

using namespace qttest;
using namespace movapi;

// Casts an atom to the expected class and records a failure naming its four-character type when
// the cast fails. It then returns null instead of stopping, because the fatal gtest assertions
// need a function returning void. Tests also call it and drop the result when the class is all
// they check.
template <class T>
std::shared_ptr<T> as(const AtomPtr& a) {
    auto t = std::dynamic_pointer_cast<T>(a);
    EXPECT_TRUE(t) << fourCCText(a ? a->type() : 0);
    return t;
}

// Throws where as() records a failure, so a chain of nested calls ends at the first level that is
// absent. A null atom takes the same path as one that is not a container, since the cast of null
// is null.
AtomPtr child(const AtomPtr& a, size_t i) {
    auto c = std::dynamic_pointer_cast<QTContainerAtom>(a);
    if (!c || c->children().size() <= i) throw std::out_of_range("no child");
    return c->children()[i];
}

// Takes the first child four times from moov (trak, mdia, minf, stbl) and expects the sample
// description atom to be first in the stbl. The file passed in must therefore put this branch
// first at each level. The entries are copied out as plain atoms so that each test can probe the
// class the reader chose.
std::vector<AtomPtr> stsdEntriesOf(const std::vector<Box>& file) {
    auto moov = readAll(file).at(0);
    auto stbl = child(child(child(child(moov, 0), 0), 0), 0);
    std::vector<AtomPtr> out;
    for (auto& e : as<SampleDescriptionAtom>(child(stbl, 0))->entries()) out.push_back(e);
    return out;
}

TEST(QTTree, MovieLevelAtomsHoldTheirValuesAsRead) {
    // Up to the next track ID the fields take 20 + 2 + 10 + 36 + 24 + 4 = 96 bytes. The last 12
    // zeros are not consumed and give the first finding below.
    Bytes mvhd = cat({be32(1), be32(2), be32(600), be32(1200), be32(0x10000), be16(0x100), zeros(10),
                      zeros(36), zeros(24), be32(3), zeros(12)});  // version 1 carries 12 more bytes
    Bytes tkhd = cat({be32(1), be32(2), be32(7), be32(0), be32(50), zeros(8), be16(0), be16(0), be16(0x100),
                      be16(0), zeros(36), be32(1920u << 16), be32(1080u << 16)});
    // A count of 2 is followed by two 12-byte entries of duration, media time and rate. The first
    // media time has all bits set, which shows below that it is kept as an unsigned number and not
    // turned into -1.
    Bytes elst = cat({be32(2), be32(10), be32(0xFFFFFFFF), be32(0x10000), be32(40), be32(0), be32(0x10000)});
    auto reporter = std::make_shared<RecordingReporter>();
    auto atoms = readAll({box("ftyp", cat({fourcc("qt  "), be32(0x200), fourcc("qt  ")})), box("wide"),
                          box("moov", {},
                              {fullBox("mvhd", 1, 0, mvhd),
                               box("trak", {},
                                   {fullBox("tkhd", 0, 15, tkhd),
                                    box("tapt", {}, {fullBox("clef", 0, 0, cat({be32(5), be32(6)}))}),
                                    box("edts", {}, {fullBox("elst", 0, 0, elst)}), box("meta")})}),
                          toEnd(box("mdat", zeros(100)))},
                         reporter);
    ASSERT_EQ(atoms.size(), 4u);
    auto ftyp = as<FileTypeCompatibilityAtom>(atoms[0]);
    EXPECT_EQ(ftyp->majorBrand(), fourCC("qt  "));
    EXPECT_EQ(ftyp->compatibleBrands(), std::vector<FourCC>{fourCC("qt  ")});
    // Checks the class alone, as the atom has no values to compare.
    as<ReservedSpaceAtom>(atoms[1]);
    as<MovieDataAtom>(atoms[3]);
    // The mdat made with toEnd has 100 bytes behind its header, yet its payload size is expected
    // to be 0. Those bytes turn up as the third finding, placed at the payload offset.
    EXPECT_EQ(atoms[3]->payloadSize(), 0u);

    auto header = as<MovieHeaderAtom>(child(atoms[2], 0));
    EXPECT_EQ(header->version(), 1);
    EXPECT_EQ(header->creationTime(), 1u);
    EXPECT_EQ(header->timeScale(), 600u);
    EXPECT_EQ(header->matrix().size(), 9u);
    EXPECT_EQ(header->nextTrackId(), 3u);  // version 1 read in the 32-bit layout
    auto trak = child(atoms[2], 1);
    auto tkhdAtom = as<TrackHeaderAtom>(child(trak, 0));
    EXPECT_EQ(tkhdAtom->flags(), 15u);
    EXPECT_EQ(tkhdAtom->trackId(), 7u);
    // Track dimensions stay in their raw 16.16 fixed-point form, so 1920 is compared as 1920 << 16
    // and not as a pixel count.
    EXPECT_EQ(tkhdAtom->trackWidth(), 1920u << 16);
    EXPECT_EQ(as<TrackCleanApertureDimensionsAtom>(child(child(trak, 1), 0))->height(), 6u);
    auto edits = as<EditListAtom>(child(child(trak, 2), 0))->entries();
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].mediaTime, 0xFFFFFFFFu);
    EXPECT_EQ(edits[1].trackDuration, 40u);
    as<QTUnknownAtom>(child(trak, 3));  // meta is not registered under trak

    // Findings come in file order: the surplus in mvhd, the unknown meta, then the mdat. The count
    // is asserted first because the checks below index into the vector.
    ASSERT_EQ(reporter->findings.size(), 3u);
    EXPECT_EQ(reporter->findings[2].text, "extra data at end of mdat atom");
    EXPECT_EQ(reporter->findings[2].position, long(atoms[3]->payloadOffset()));
    EXPECT_EQ(reporter->findings[0].id, E_MOV_ATOM_SIZE);
    EXPECT_EQ(reporter->findings[0].text, "extra data at end of mvhd atom");
    EXPECT_EQ(reporter->findings[1].id, E_MOV_UNKNOWN_ATOM);
    EXPECT_EQ(reporter->findings[1].text, "unknown atom meta");
    // Four matches the top-level atoms ftyp, wide, moov and mdat. The atoms nested in moov add
    // nothing to these counts.
    EXPECT_EQ(reporter->starts, 4);
    EXPECT_EQ(reporter->ends, 4);
}

TEST(QTTree, HeaderSizeForms) {
    // The large form has the usual 8 header bytes plus an 8-byte size, so the payload starts at 16
    // and 4 payload bytes make an atom of 20.
    auto w = write({[] {
        Box b = box("free", zeros(4));
        b.form = SizeForm::Large;
        return b;
    }()});
    auto atoms = readAll(w.bytes);
    ASSERT_EQ(atoms.size(), 1u);
    EXPECT_TRUE(atoms[0]->hasExtendedSize());
    EXPECT_EQ(atoms[0]->atomSize(), 20u);
    EXPECT_EQ(atoms[0]->payloadSize(), 4u);
    EXPECT_EQ(atoms[0]->payloadOffset(), 16u);
    // An empty stream is a valid file with no atoms, not an error.
    EXPECT_TRUE(readAll(Bytes{}).empty());
}

TEST(QTTree, SampleTablesAndMediaInformation) {
    // The checks below address these boxes by position: vmhd 0, gmhd 1, hdlr 2, dinf 3 and stbl 4,
    // with the tables numbered likewise inside stbl. Inserting a box shifts the indices after it.
    Box minf = box("minf", {},
                   {fullBox("vmhd", 0, 1, cat({be16(0x40), be16(1), be16(2), be16(3), zeros(2)})),
                    box("gmhd", {}, {box("tmcd", {}, {fullBox("tcmi", 0, 0, cat({zeros(20), Bytes{0}}))})}),
                    fullBox("hdlr", 0, 0, cat({fourcc("dhlr"), fourcc("alis"), zeros(12), Bytes{3, 'a', 'b', 'c'}})),
                    box("dinf", {}, {fullBox("dref", 0, 0, be32(2), {fullBox("alis", 0, 1), fullBox("url ", 0, 0, zeros(6))})}),
                    box("stbl", {},
                        {fullBox("stts", 0, 0, cat({be32(1), be32(25), be32(1)})),
                         fullBox("stsz", 0, 0, cat({be32(1000), be32(500)})),
                         fullBox("stco", 0, 0, cat({be32(1), be32(0xFFFFFFFF)})),
                         fullBox("co64", 0, 0, cat({be32(1), be32(1), be32(2)})), box("sdtp", zeros(3))})});
    auto moov = readAll({box("moov", {}, {box("trak", {}, {box("mdia", {}, {minf})})})}).at(0);
    auto m = child(child(child(moov, 0), 0), 0);
    auto vmhd = as<VideoMediaInformationHeaderAtom>(child(m, 0));
    EXPECT_EQ(vmhd->graphicsMode(), 0x40);
    EXPECT_EQ(vmhd->opcolorBlue(), 3);
    // The single zero byte after the 20 fixed bytes is a counted string of length 0, which reads
    // as an empty name.
    EXPECT_EQ(as<TimecodeMediaInformationHeaderAtom>(child(child(child(m, 1), 0), 0))->fontName(), "");
    // The name is counted: the byte 3 comes first and the three letters follow.
    EXPECT_EQ(as<HandlerReferenceAtom>(child(m, 2))->componentName(), "abc");
    auto dref = as<DataReferenceAtom>(child(child(m, 3), 0))->entries();
    ASSERT_EQ(dref.size(), 2u);
    EXPECT_EQ(dref[0]->flags(), 1u);
    EXPECT_EQ(dref[1]->data().size(), 6u);
    auto stbl = child(m, 4);
    EXPECT_EQ(as<TimeToSampleAtom>(child(stbl, 0))->entries().at(0).sampleCount, 25u);
    auto stsz = as<SampleSizeAtom>(child(stbl, 1));
    EXPECT_EQ(stsz->sampleCount(), 500u);
    // A common sample size of 1000 applies to all 500 samples, so no table of single sizes follows
    // and the vector stays empty.
    EXPECT_TRUE(stsz->sampleSizes().empty());
    // The highest 32-bit offset must widen to 64 bits without sign extension.
    EXPECT_EQ(as<ChunkOffsetAtom>(child(stbl, 2))->chunkOffsets(), std::vector<uint64_t>{0xFFFFFFFFu});
    // The two words 1 and 2 form one big-endian 64-bit offset, 1 * 2^32 + 2 = 0x100000002.
    EXPECT_EQ(as<ChunkOffsetAtom>(child(stbl, 3))->chunkOffsets(), std::vector<uint64_t>{0x100000002u});
    as<QTUnknownAtom>(child(stbl, 4));
}

TEST(QTTree, VideoEntriesKeepExtensionsInFileOrder) {
    VideoFields longName;
    // The name field is 32 bytes, the first being the length, so 31 characters is the longest name
    // that fits.
    longName.name = std::string(31, 'n');
    auto entries = stsdEntriesOf(withEntries(
        {videoEntry("apcn",
                    {box("fiel", {2, 9}), box("colr", cat({fourcc("nclc"), be16(1), be16(1), be16(1)})),
                     box("abcd", zeros(2))},
                    zeros(4)),
         box("avc1", cat({entryHeader(), zeros(70)})), videoEntry("ap4x", {}, {}, longName)}));
    ASSERT_EQ(entries.size(), 3u);
    auto video = as<VideoSampleDescriptionAtom>(entries[0]);
    EXPECT_EQ(video->width(), 1920);
    EXPECT_EQ(video->compressorName(), "Apple ProRes 422");
    EXPECT_EQ(video->depth(), 24);
    auto ext = video->extensions();
    // The four zero bytes also given to videoEntry do not count as a fourth extension.
    ASSERT_EQ(ext.size(), 3u);
    EXPECT_EQ(as<FieldVideoSampleDescriptionExtensionAtom>(ext[0])->fieldOrdering(), 9);
    // The matrix is the last of the three 16-bit values behind the nclc type.
    EXPECT_EQ(as<ColorParametersVideoSampleDescriptionExtensionAtom>(ext[1])->matrixIndex(), 1);
    as<QTUnknownAtom>(ext[2]);
    auto plain = entries[1];
    // The avc1 entry has 70 bytes after its header, enough for the fixed video fields, but is
    // still read as the plain element. The entry's type decides the class, not its length.
    EXPECT_FALSE(std::dynamic_pointer_cast<VideoSampleDescriptionAtom>(plain));
    EXPECT_EQ(as<SampleDescriptionElementAtom>(plain)->dataReferenceIndex(), 1);
    EXPECT_EQ(as<VideoSampleDescriptionAtom>(entries[2])->compressorName(), std::string(31, 'n'));
}

TEST(QTTree, UnrecognisedEntriesAreReported) {
    auto reporter = std::make_shared<RecordingReporter>();
    readAll(withEntries({box("twos", cat({entryHeader(), zeros(4)}))}), reporter);
    // One entry gives two findings: its type is unknown, and the 4 bytes behind the common entry
    // header are left unread.
    ASSERT_EQ(reporter->findings.size(), 2u);
    EXPECT_EQ(reporter->findings[0].id, E_MOV_UNKNOWN_ATOM);
    EXPECT_EQ(reporter->findings[0].text, "unknown sample description element atom twos");
    EXPECT_EQ(reporter->findings[1].text, "extra data at end of twos atom");
}

TEST(QTTree, SoundAndTimecodeEntries) {
    // The count of 2 governs: 40 zeros hold two 20-byte channel descriptions, and the 8 zeros
    // behind them do not become a third.
    Bytes chan = cat({be32(0x640002), be32(0), be32(2), zeros(40), zeros(8)});
    // The terminator's type is four zero bytes. It needs the count constructor, because a literal
    // of zero characters would end at the first and give an empty string.
    Box wave = box("wave", {}, {box("frma", fourcc("in24")), box("enda", be16(1)), box(std::string(4, '\0'))});
    // A 16-bit length and a 16-bit language code precede the text.
    Bytes name = cat({be16(5), be16(0), Bytes{'r', 'e', 'e', 'l', '1'}});
    auto entries = stsdEntriesOf(withEntries(
        {box("in24", cat({soundFixed(), write({wave, fullBox("chan", 0, 0, chan)}).bytes})),
         box("tmcd", cat({timecodeFixed(1), write({box("name", name)}).bytes})),
         box("tmcd", cat({timecodeFixed(), zeros(4)}))}));
    ASSERT_EQ(entries.size(), 3u);
    auto sound = as<SoundSampleDescriptionAtom>(entries[0]);
    EXPECT_EQ(sound->numberOfChannels(), 2);
    // The compression ID is a signed 16-bit field, hence the negative value.
    EXPECT_EQ(sound->compressionId(), -2);
    EXPECT_EQ(sound->sampleRate(), 48000u << 16);
    auto ext = sound->extensions();
    ASSERT_EQ(ext.size(), 2u);
    auto waveChildren = as<DecompressionParametersSoundSampleDescriptionExtensionAtom>(ext[0])->children();
    ASSERT_EQ(waveChildren.size(), 3u);
    EXPECT_EQ(as<FormatSoundSampleDescriptionExtensionAtom>(waveChildren[0])->dataFormat(), fourCC("in24"));
    EXPECT_EQ(as<EndianSoundSampleDescriptionExtensionAtom>(waveChildren[1])->littleEndian(), 1);
    as<TerminatorSoundSampleDescriptionExtensionAtom>(waveChildren[2]);
    EXPECT_EQ(as<AudioChannelLayoutAtom>(ext[1])->channelDescriptions().size(), 2u);
    auto tc = as<TimecodeSampleDescriptionAtom>(entries[1]);
    EXPECT_EQ(tc->flags() & 1, 1u);
    EXPECT_EQ(tc->numberOfFrames(), 25);
    EXPECT_EQ(as<TimecodeNameSourceReferenceAtom>(tc->sourceReferenceAtom())->name(), "reel1");
    // Four zero bytes behind the fixed fields do not make a source reference, so the pointer stays
    // null while the entry keeps its class.
    EXPECT_FALSE(as<TimecodeSampleDescriptionAtom>(entries[2])->sourceReferenceAtom());
}

TEST(QTTree, MetadataAtoms) {
    // Each key size includes its own 4 bytes and the 4 of the namespace. Size 12 thus leaves 4
    // bytes of value, and size 8 leaves an empty one.
    Bytes keys = cat({be32(2), be32(12), fourcc("mdta"), Bytes{'a', 'b', 'c', 'd'}, be32(8), fourcc("udta")});
    auto moov = readAll({box("moov", {},
                             {box("meta", {},
                                  {fullBox("hdlr", 0, 0, cat({be32(0), fourcc("mdta"), zeros(12)})),
                                   fullBox("keys", 0, 0, keys),
                                   box("ilst", {},
                                       {box("abcd", {},
                                            {box("data", cat({be32(1), be32(0), Bytes{'x', 'y'}})), box("data", zeros(8))})})}),
                              box("meta", {}, {fullBox("hdlr", 0, 0, cat({zeros(20), Bytes{0}}))})})})
                    .at(0);
    auto meta = as<MetadataAtom>(child(moov, 0));
    auto hdlr = as<MetadataHandlerAtom>(child(meta, 0));
    EXPECT_EQ(hdlr->handlerType(), fourCC("mdta"));
    EXPECT_FALSE(hdlr->hasName());
    // An absent name differs from an empty one. The first handler ends after its 20 fixed bytes
    // and refuses name(), while the second has one more zero byte and so has a name.
    EXPECT_THROW(hdlr->name(), util::assertion_failure);
    EXPECT_TRUE(as<MetadataHandlerAtom>(child(child(moov, 1), 0))->hasName());
    auto k = as<MetadataItemKeysAtom>(child(meta, 1))->entries();
    ASSERT_EQ(k.size(), 2u);
    EXPECT_EQ(k[0].keyValue, "abcd");
    EXPECT_EQ(k[1].keyNamespace, fourCC("udta"));
    EXPECT_EQ(k[1].keyValue, "");
    // The parent decides the class: abcd is a metadata item under ilst, though the same type is an
    // unknown atom among the video extensions above.
    auto item = as<MetadataItemAtom>(child(child(meta, 2), 0));
    auto data = as<MetadataItemDataAtom>(child(item, 0));
    EXPECT_EQ(data->typeIndicator(), 1u);
    EXPECT_EQ(data->value(), (std::vector<uint8_t>{'x', 'y'}));
    // Eight bytes are just the type indicator and locale, so the value is empty and not an error.
    EXPECT_TRUE(as<MetadataItemDataAtom>(child(item, 1))->value().empty());
}

}  // namespace

namespace {

// Reads the same bytes twice through one factory, first with counted and then with null-terminated
// names, to show that the setting takes effect on the next read.
TEST(QTTree, NullTerminatedHandlerNames) {
    using namespace qttest;
    const auto bytes = write({box("moov", {}, {box("trak", {}, {box("mdia", {}, {fullBox("hdlr", 0, 0,
                                  cat({zeros(20), Bytes{'a', 'b', 0, 'x'}}))})})})}).bytes;
    auto root = std::make_shared<movapi::QTRootAtomFactory>();
    // Counted, the first name byte ('a', 97) would run past the payload.
    EXPECT_THROW(root->readAtom(streamOf(bytes)), util::assertion_failure);
    root->setNullTerminatedNames(true);
    // Each read gets its own stream, so the failed first attempt cannot leave a shifted position
    // behind.
    auto moov = root->readAtom(streamOf(bytes));
    auto trak = std::dynamic_pointer_cast<movapi::QTContainerAtom>(moov)->children().at(0);
    auto mdia = std::dynamic_pointer_cast<movapi::QTContainerAtom>(trak)->children().at(0);
    auto hdlr = std::dynamic_pointer_cast<movapi::HandlerReferenceAtom>(
        std::dynamic_pointer_cast<movapi::QTContainerAtom>(mdia)->children().at(0));
    ASSERT_TRUE(hdlr);
    // The name ends at the zero byte, and the x behind it neither joins the name nor makes the
    // read fail.
    EXPECT_EQ(hdlr->componentName(), "ab");
}

}  // namespace
