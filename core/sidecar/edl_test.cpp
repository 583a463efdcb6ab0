/*
 * Checks edit list reading along two paths. Sample files go through readEdl, either as rewritten
 * temporary copies or in place, while short in-memory documents go straight to EdlParser and meet
 * only its own checks. Expected positions depend on the layout of the samples, so editing a sample
 * can break them even when its values stay the same.
 */
#include "core/sidecar/edl.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <gtest/gtest.h>
#include "core/sidecar/recording_sink.h"
#include "core/sidecar/sidecar_reader.h"
#include "core/sidecar/xml_layer.h"
#include "core/util/assertion.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/read_whole.h"

namespace lumbra {
namespace {

std::string data(const std::string& name) {
    return std::string(VERIDANE_SOURCE_DIR) + "/core/sidecar/testdata/" + name;
}

// Binary mode keeps the stored bytes, so line ends are not translated on the way into the
// rewritten copy.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return vdntest::restOf(in);
}

// Swaps the first version mark only: with "1.40", ":ver.2.10:" becomes ":ver.1.40:". EXPECT_NE
// does not stop the function, so the second test for npos is needed; replace would throw
// out_of_range at that offset. A text without the mark fails the test and comes back unchanged.
std::string withVersion(std::string text, const std::string& version) {
    const std::string from = ":ver.2.10:";
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) text.replace(at, from.size(), ":ver." + version + ":");
    return text;
}

// Reads a test document at the given version through the whole reader.
Edl readAtVersion(const std::string& file, const std::string& version) {
    // The version is part of the name, so copies of one sample at different versions do not
    // collide.
    const std::string path = scratchFolder() + "/" + version + "_" + file;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // copy before readEdl opens it.
    std::ofstream(path, std::ios::binary) << withVersion(slurp(data(file)), version);
    test::RecordingSink sink;
    Edl list = readEdl(path, &sink);
    // Any finding at all fails the test, so the samples must read without remarks at each version
    // tried.
    for (const auto& f : sink.findings) ADD_FAILURE() << file << " " << version << ": " << f.text;
    std::remove(path.c_str());
    return list;
}

TEST(EdlReader, VariantsAndVersionsParseToTheModel) {
    for (const char* version : {"1.40", "2.00", "2.10"}) {
        // The same expectations run for three versions; the trace tells which one a failure
        // belongs to.
        SCOPED_TRACE(version);
        const Edl clip = readAtVersion("C0001C01.SMI", version);
        EXPECT_EQ(clip.kind, XmlFileType::ClipInfo);
        const Edl::ParPrototype& clipPar = clip.smil.value.body.value.par.value;
        // ASSERT leaves the whole test, so the indexing below cannot run past the end of an empty
        // list. It also skips the versions still to come.
        ASSERT_EQ(clipPar.videos.size(), 1u);
        EXPECT_EQ(clipPar.videos[0].value.src, "C0001V01.MXF");
        EXPECT_EQ(clipPar.videos[0].value.type, std::optional<std::string>("AVC"));
        // Clip information gives its times as plain counts here, in contrast to the timecode
        // checked for the take below.
        EXPECT_TRUE(clipPar.videos[0].value.clipBegin->type.isCount);
        // No default level in clip information.
        EXPECT_FALSE(clipPar.audios.at(0).value.soundLevel);
        EXPECT_FALSE(clipPar.refs.at(0).value.soundLevel);
        EXPECT_TRUE(clip.smil.value.umid);
        EXPECT_FALSE(clip.smil.value.head);

        const Edl edit = readAtVersion("C0001E01.SMI", version);
        EXPECT_EQ(edit.kind, XmlFileType::EditList);
        EXPECT_EQ(edit.smil.position, std::streampos(2));

        const Edl take = readAtVersion("C0001T01.SMI", version);
        EXPECT_EQ(take.kind, XmlFileType::TakeInfo);
        const Edl::ParPrototype& takePar = take.smil.value.body.value.par.value;
        ASSERT_EQ(takePar.refs.size(), 2u);
        // The field that stays empty in clip information holds a level here, so the variant has to
        // be known when the attribute is read.
        EXPECT_EQ(takePar.refs[0].value.soundLevel, std::optional<std::string>("100%"));
        const Edl::Timing& begin = *takePar.refs[0].value.clipBegin;
        EXPECT_EQ(begin.type.rate, 25);
        EXPECT_EQ(begin.seconds, 10);
        // Frames count from 0, so 24 is the highest one at rate 25. The refusal test covers the
        // other side of that limit with frame 30 at rate 30.
        EXPECT_EQ(begin.frames, 24);
        // A missing clipBegin stays empty and is not turned into time zero.
        EXPECT_FALSE(takePar.refs[1].value.clipBegin);
        ASSERT_TRUE(take.smil.value.head);
        EXPECT_EQ(take.smil.value.head->value.meta.at(0).value.content, "c");
    }
}

// Walks one edit list field by field, read in place and with no sink for findings.
TEST(EdlReader, EditListModel) {
    const Edl list = readEdl(data("C0001E01.SMI"), nullptr);
    ASSERT_TRUE(list.smil.value.head);
    const Edl::HeadPrototype& head = list.smil.value.head->value;
    EXPECT_EQ(list.smil.value.head->position, std::streampos(3));
    ASSERT_TRUE(head.trackBuffer);
    EXPECT_EQ(head.trackBuffer->value.video, 1u);
    EXPECT_EQ(head.trackBuffer->value.audio, 2u);
    EXPECT_FALSE(head.initialBuffer);
    ASSERT_EQ(head.metadata.size(), 1u);
    // The foreign-namespace child is not a reference.
    ASSERT_EQ(head.metadata[0].value.refs.size(), 2u);
    // Index 1 is the last of the two references, which shows that skipping the foreign child left
    // their order intact.
    EXPECT_EQ(head.metadata[0].value.refs[1].value.type, "x");
    EXPECT_EQ(head.metadata[0].value.type, std::optional<std::string>("t"));

    const Edl::ParPrototype& par = list.smil.value.body.value.par.value;
    EXPECT_EQ(list.smil.value.body.value.par.position, std::streampos(9));
    EXPECT_EQ(par.systemComponent, std::optional<std::string>("s"));
    ASSERT_EQ(par.refs.size(), 1u);
    const Edl::RefObjectPrototype& ref = par.refs[0].value;
    // Searching backwards from offset 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(ref.src.rfind("urn:smpte:umid:060A", 0), 0u);
    EXPECT_EQ(ref.soundLevel, std::optional<std::string>("100%"));
    EXPECT_EQ(ref.title, std::optional<std::string>("t"));
    // All three are checked first because the lines below dereference them, and reading an empty
    // optional is undefined.
    ASSERT_TRUE(ref.clipBegin && ref.clipEnd && ref.begin);
    EXPECT_EQ(ref.clipBegin->type.rate, 30);
    EXPECT_TRUE(ref.clipBegin->type.dropFrame);
    EXPECT_EQ(ref.clipBegin->minutes, 1);
    // Drop-frame counting at 30 skips labels 00 and 01 at the start of minute 1, so 2 is the
    // lowest frame allowed in that minute's second 0.
    EXPECT_EQ(ref.clipBegin->frames, 2);
    EXPECT_EQ(ref.clipEnd->count, 120u);
    EXPECT_FALSE(ref.end);
    ASSERT_EQ(ref.animates.size(), 2u);
    EXPECT_EQ(ref.animates[0].value.calcMode, Edl::CalcMode::discrete);
    EXPECT_FALSE(ref.animates[0].value.from);
    EXPECT_EQ(ref.animates[0].value.end.count, 10u);
    EXPECT_EQ(ref.animates[1].value.calcMode, Edl::CalcMode::linear);
    EXPECT_EQ(ref.animates[1].value.from, std::optional<std::string>("0%"));
    EXPECT_EQ(ref.animates[1].position, std::streampos(12));

    const Edl::AudioObjectPrototype& audio = par.audios.at(0).value;
    EXPECT_EQ(audio.soundLevel, std::optional<std::string>("-6dB"));
    EXPECT_EQ(audio.trackSrc, std::optional<std::string>("CH1;CH2"));
    const Edl::VideoObjectPrototype& video = par.videos.at(0).value;
    EXPECT_EQ(video.preDecDur, std::optional<std::uint32_t>(3));
    EXPECT_EQ(video.decBegin->count, 1u);
    EXPECT_FALSE(video.postDecDur);
    EXPECT_EQ(par.metastreams.at(0).value.type, std::optional<std::string>("nrt"));

    ASSERT_EQ(par.switches.size(), 1u);
    EXPECT_EQ(par.switches[0].position, std::streampos(17));
    ASSERT_EQ(par.switches[0].value.pars.size(), 1u);
    EXPECT_EQ(par.switches[0].value.pars[0].position, std::streampos(18));
    // The video lies inside a par inside a switch inside the outer par, so reaching it proves that
    // the recursion works. The positions rise with the depth: 17, 18, 19.
    const auto& inner = par.switches[0].value.pars[0].value.videos;
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].value.src, "C0002.MXF");
    EXPECT_EQ(inner[0].position, std::streampos(19));
}

// Documents the schemas would refuse still meet the parser's own checks.
TEST(EdlParser, RefusesWhatItCannotRead) {
    // Each document is paired with a part of the message it must raise. Two of them have no body,
    // yet the error expected is about their bad attribute. The smpte-30 case uses frame 30, one
    // past the last valid frame, 29.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.10\"><body/></smil>", "assertion failure: is edl"},
        {"<smil><body/></smil>", "assertion failure: is edl"},
        {"<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.10:editList\" umid=\"0A\"/>",
         "assertion failure: valid basic UMID"},
        {"<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.10:editList\"><body><par><ref src=\"a\">"
         "<animate calcMode=\"cubic\"/></ref></par></body></smil>", "assertion failure: valid enum value"},
        {"<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.10:takeInfo\"><body><par>"
         "<ref src=\"a\" clipBegin=\"smpte-30=00:00:00:30\"/></par></body></smil>", "frames out of range"},
        {"<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.10:takeInfo\"><head><trackBuffer video=\"x\"/>"
         "</head></smil>", "bad lexical cast"},
    };
    for (const auto& c : cases) {
        const auto doc = makeSharedDoc(readXmlFromMemory(c.text, nullptr, nullptr));
        // A null document would mean that the XML text itself is malformed, not that the parser
        // refused it.
        ASSERT_NE(doc, nullptr) << c.text;
        try {
            // A new parser for each case keeps the kind remembered by a failed parse away from the
            // next one.
            EdlParser().parse(doc.get());
            ADD_FAILURE() << c.text;
        } catch (const std::exception& error) {
            // Looks for a substring, so the message may carry more text around the expected part.
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos)
                << c.text << ": " << error.what();
        }
    }
}

TEST(EdlParser, EmptyBodyAndDefaults) {
    const auto doc = makeSharedDoc(readXmlFromMemory(
        "<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.10:editList\"><body/></smil>", nullptr,
        nullptr));
    const Edl list = EdlParser().parse(doc.get());
    EXPECT_FALSE(list.smil.value.head);
    EXPECT_FALSE(list.smil.value.umid);
    // Position 0 belongs to a par that was never in the document; its value is simply the default.
    EXPECT_EQ(list.smil.value.body.value.par.position, std::streampos(0));
    EXPECT_TRUE(list.smil.value.body.value.par.value.refs.empty());
}

}  // namespace
}  // namespace lumbra
