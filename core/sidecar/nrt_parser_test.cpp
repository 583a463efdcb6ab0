/*
 * Checks that NonRealTimeMetaParser turns an XML tree into a NonRealTimeMeta record with the right
 * values and line numbers, and that bad input ends the parse with a fixed text. Two documents feed
 * most tests: a full one, and a minimal one that tests extend with a body or edit by text
 * replacement. Text passes through readDocument into an xmlDoc and from there into the parser,
 * while failureOf turns a thrown exception into a string to compare. Expected line numbers count
 * from the first line of the document text, so inserting or removing a fixture line shifts them.
 */
#include "core/sidecar/nrt_parser.h"

#include <functional>
#include <memory>
#include <string>
#include <gtest/gtest.h>
#include <boost/lexical_cast.hpp>
#include "core/sidecar/recording_sink.h"
#include "core/sidecar/xml_file_type.h"
#include "core/sidecar/xml_layer.h"
#include "core/util/assertion.h"

namespace lumbra {
namespace {

using Nrt = NonRealTimeMeta;
using Bytes = Nrt::Bytes;

// Both constants are 64 hex digits, or 32 bytes, the form that passes the basic UMID check. The
// documents below spell the same digits out as literals, so a changed constant must be changed
// there too; edits that search for umidA throw once minimalDocument no longer holds it.
const std::string umidA = "060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1";
// Shares its first 16 bytes with umidA and differs from the 17th on, so a record that took the
// UMID of the wrong element fails the comparison.
const std::string umidB = "060A2B340101010501010D43130000000102030405060708090A0B0C0D0E0F10";

// Every member filled, one element a line so that the expected lines can be read off.
const std::string fullDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<NonRealTimeMeta xmlns="urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10"
 xmlns:lib="urn:schemas-lumbraMedia:lib:ver.2.00"
 xmlns:ext="urn:example:extension" lastUpdate="2015-10-21T10:20:30+09:00">
<TargetMaterial umidRef="060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1" status="KEEP" nameOfCreation="Take one"/>
<ext:Note text="skipped"/>
<Duration value="250"/>
<LtcChangeTable tcFps="30" halfStep="true" subFrames="2">
<LtcChange frameCount="0" value="40000010" status="increment" reading="10:00:00;00"/>
<LtcChange frameCount="249" value="49590010" status="end"/>
</LtcChangeTable>
<CreationDate value="2015-10-21T01:20:30.5+09:00"/>
<LastUpdate value="2015-10-21T10:20:30Z"/>
<TypicalUbit value="0011223344556677" reading="ub" frameCount="3"/>
<KeyFrame frameCount="12"/>
<BodyUmidBasicChangeTable>
<BodyUmidBasicChange frameCount="0" value="060A2B340101010501010D43130000000102030405060708090A0B0C0D0E0F10" status="start"/>
</BodyUmidBasicChangeTable>
<BodyUmidWhenChangeTable>
<BodyUmidWhenChange frameCount="0" value="0011223344556677" status="increment"/>
<BodyUmidWhenChange frameCount="100" value="8899aabbccddeeff" status="irregular" reading="r"/>
</BodyUmidWhenChangeTable>
<BodyUmidWhereChangeTable>
<BodyUmidWhereChange frameCount="0" value="001122334455667788990011" status="start"/>
</BodyUmidWhereChangeTable>
<BodyUmidWhoChangeTable>
<BodyUmidWhoChange frameCount="5" status="none"/>
</BodyUmidWhoChangeTable>
<KlvPacketTable>
<KlvPacket key="060E2B34010101010301020101000000" frameCount="7" lengthValue="0100" status="spot" reading="k"/>
<KlvPacket frameCount="8" status="over"/>
</KlvPacketTable>
<VideoFormat numOfChannel="2">
<VideoRecPort port="DIRECT" trackDst="CH1"/>
<VideoRecPort port="DIRECT" trackDst="CH2" angle="L"/>
<VideoFrame videoCodec="AVC_1920_1080_HIGH422P@L41" avgRate="50Mbps" captureFps="50p" recFps="50p" formatFps="50i" clipBegin="4" basebandSpec="b"/>
<VideoLayout pixel="1920" numOfVerticalLine="1080" aspectRatio="16:9" pixelAspect="1:1" flip="none">
<PullDownSetting pullDownKind="2-3" aFramePhase="0"/>
</VideoLayout>
</VideoFormat>
<AudioFormat numOfChannel="2">
<AudioRecPort port="DIRECT" audioCodec="LPCM24" avgRate="1152kbps" trackDst="CH1" samplingRate="96000"/>
<AudioRecPort port="DIRECT" audioCodec="LPCM24" trackDst="CH2" samplingRate="unknown"/>
</AudioFormat>
<SubStream codec="AVC_640_360_MAIN@L30" avgRate="3Mbps" formatFps="50i" aspectRatio="16:9" numOfVideoCh="1" audioCodec="AAC" audioAvgRate="128kbps" numOfAudioCh="2" subStreamUmid="060A2B340101010501010D43130000000102030405060708090A0B0C0D0E0F10" duration="250" clipBegin="4"/>
<Device manufacturer="Maker" modelName="D-1" serialNo="42">
<Element hardware="1.0" software="2.0"/>
</Device>
<Camera modelName="C-1"/>
<Lens manufacturer="Glass" modelName="L-1"/>
<Creator name="someone &amp; co"/>
<Title usAscii="Evening news">
<lib:Alias xml:lang="ja">&#x5915;&#x65B9;</lib:Alias>
</Title>
<Description>free <!-- note -->text</Description>
<RecordingMode type="normal" cacheRec="true"/>
<AcquisitionRecord>
<Package type="t" file="f.xml" name="n"/>
<Group name="g" frameCount="9">
<Item name="i" value="v"/>
</Group>
</AcquisitionRecord>
<Stereoscopic3D eye="left" pairWith="060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1" association="a"/>
<OriginalMaterial umidRef="060A2B340101010501010D43130000000102030405060708090A0B0C0D0E0F10" name="orig" clipBegin="10"/>
<RelevantFiles>
<RelatedTo umid="060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1" file="C0001.MP4" rel="proxy"/>
<RelatedTo file="C0001R01.BIM"/>
</RelevantFiles>
<PlanningMetadataRef file="P.XML" assignId="A1"/>
<UserDescriptiveMetadata>
<Meta name="n" content="c"/>
</UserDescriptiveMetadata>
<ExtendedContents>
<ext:Thing/>
</ExtendedContents>
</NonRealTimeMeta>
)";

// Only what the schema requires; body goes before the closing tag.
std::string minimalDocument(const std::string& body = "") {
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?>
<NonRealTimeMeta xmlns="urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10">
<TargetMaterial umidRef="060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1"/>
<Duration value="250"/>
<LtcChangeTable tcFps="25">
<LtcChange frameCount="0" value="00000010" status="increment"/>
</LtcChangeTable>
<CreationDate value="2016-01-25T10:00:00"/>
)";
    // The closing tag follows the body directly, so a body may be empty or lack a trailing
    // newline.
    return head + body + "</NonRealTimeMeta>\n";
}

// Replaces only the first occurrence, so the search text must be chosen with care where a string
// repeats. The text comes in by value, which leaves the caller's copy as it was and lets calls be
// nested.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // Without this throw a misspelt search text would hand back the unchanged document, and the
    // test would then judge the wrong input.
    if (at == std::string::npos) throw std::logic_error("fixture lacks " + from);
    return text.replace(at, from.size(), to);
}

// Parses text into a tree owned by the returned pointer. A raw pointer taken with get() is good
// only while that owner or a copy of it lives.
std::shared_ptr<xmlDoc> readDocument(const std::string& text) {
    std::shared_ptr<xmlDoc> doc = makeSharedDoc(readXmlFromMemory(text, nullptr, nullptr));
    // A document that is not well formed is a mistake in the fixture. The logic_error passes
    // through failureOf uncaught, since it is not one of the failures that function translates, so
    // it cannot be mistaken for an expected parser failure.
    if (!doc) throw std::logic_error("fixture does not parse");
    return doc;
}

// Each finding of the validator is reported as a test failure of its own, with its text, so a
// broken fixture shows what is wrong and not just that the result was false.
bool isSchemaValid(const std::string& text) {
    test::RecordingSink sink;
    // The temporary owner returned by readDocument lives until the end of this full expression, so
    // the raw pointer stays valid for the whole validation.
    const bool valid =
        validateAgainstSchema(readDocument(text).get(), "NonRealTimeMetaV210.xsd", nullptr, &sink);
    for (const auto& finding : sink.findings) ADD_FAILURE() << finding.text;
    // Both conditions are needed: a validator that returned true but still reported something
    // counts as invalid here.
    return valid && sink.findings.empty();
}

// The tree is freed as soon as parse has returned, so the tests read the record when its document
// is already gone. This works only while the record owns its values and keeps no pointers into the
// tree.
Nrt parseText(const std::string& text) {
    return NonRealTimeMetaParser().parse(readDocument(text).get());
}

// Positions are carried in a std::streampos, but the offset inside it is a line number and not a
// byte offset. Converting it to a plain integer makes the comparisons and their failure messages
// readable.
long long lineOf(const std::streampos& position) { return std::streamoff(position); }

// Builds the expected bytes without the parser's own hex conversion: "0100" gives the two bytes 1
// and 0. Upper and lower case digits give the same result.
Bytes bytesOf(const std::string& hex) {
    Bytes bytes;
    // Writing the condition as i + 1 < size avoids the unsigned wrap that size - 1 would have on
    // an empty string. A last digit without a partner is dropped, so pass an even number of
    // digits.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// What a parse ends with: the assertion text, "bad_lexical_cast" or "no failure".
std::string failureOf(const std::function<void()>& parse) {
    // Only the two exception types that the failure cases expect are translated. Anything else
    // leaves this function and makes the test fail with its own message.
    try {
        parse();
    } catch (const util::assertion_failure& e) {
        // The text is returned whole, including the "assertion failure: " prefix, so expected
        // strings have to carry that prefix as well.
        return e.what();
    } catch (const boost::bad_lexical_cast&) {
        return "bad_lexical_cast";
    }
    return "no failure";
}

// Guards the other tests: while both fixtures satisfy the schema, a failing expectation elsewhere
// cannot be put down to a fixture the schema rejects. It also shows that the foreign ext:Note
// element is allowed where it stands.
TEST(NonRealTimeMetaParser, FixturesAreValidAgainstTheEmbeddedSchema) {
    EXPECT_TRUE(isSchemaValid(fullDocument));
    EXPECT_TRUE(isSchemaValid(minimalDocument()));
}

TEST(NonRealTimeMetaParser, FullDocumentHeaderAndTables) {
    // This document also carries ext:Note between TargetMaterial and Duration. The parse has to
    // pass over it without failing and without disturbing its neighbours.
    const Nrt meta = parseText(fullDocument);

    EXPECT_EQ(meta.lastUpdate, "2015-10-21T10:20:30+09:00");
    EXPECT_EQ(lineOf(meta.TargetMaterial.position), 5);
    EXPECT_EQ(meta.TargetMaterial.value.umidRef.value, parseBasicUmid(umidA));
    // Members read from an attribute have a position too, but it stays 0; only elements carry a
    // line number. The same holds for status below.
    EXPECT_EQ(lineOf(meta.TargetMaterial.value.umidRef.position), 0);
    // ASSERT ends the test at once, which is needed before a dereference or an index. EXPECT is
    // enough where a wrong value leaves the following lines safe to run.
    ASSERT_TRUE(meta.TargetMaterial.value.status);
    EXPECT_EQ(meta.TargetMaterial.value.status->value, Nrt::TargetMaterialStatus::KEEP);
    EXPECT_EQ(lineOf(meta.TargetMaterial.value.status->position), 0);
    EXPECT_EQ(meta.TargetMaterial.value.nameOfCreation, "Take one");

    EXPECT_EQ(meta.Duration.value, 250u);
    EXPECT_EQ(lineOf(meta.Duration.position), 7);

    const auto& ltc = meta.LtcChangeTable;
    EXPECT_EQ(lineOf(ltc.position), 8);
    EXPECT_EQ(ltc.value.tcFps, 30);
    EXPECT_TRUE(ltc.value.halfStep);
    EXPECT_EQ(ltc.value.subFrames, 2u);
    ASSERT_EQ(ltc.value.LtcChange.size(), 2u);
    EXPECT_EQ(lineOf(ltc.value.LtcChange[0].position), 9);
    // The attribute's digits are kept as bytes in written order: 40000010 becomes 40, 00, 00, 10.
    EXPECT_EQ(ltc.value.LtcChange[0].value.value, bytesOf("40000010"));
    EXPECT_EQ(ltc.value.LtcChange[0].value.status, Nrt::ChangeStatus::increment);
    EXPECT_EQ(ltc.value.LtcChange[0].value.reading, "10:00:00;00");
    EXPECT_EQ(lineOf(ltc.value.LtcChange[1].position), 10);
    EXPECT_EQ(ltc.value.LtcChange[1].value.frameCount, 249u);
    EXPECT_EQ(ltc.value.LtcChange[1].value.status, Nrt::ChangeStatus::end);
    // The second LtcChange has no reading attribute, and that has to show as absent and not as an
    // empty string.
    EXPECT_FALSE(ltc.value.LtcChange[1].value.reading);
    // This table runs at 30 with a first value of 40000010 and counts as drop frame. The minimal
    // document, at 25 with 00000010, gives false.
    EXPECT_TRUE(ltc.value.dropFrame());

    // The offset is subtracted to reach UTC: 01:20:30.5 at +09:00 on the 21st is 16:20:30 on the
    // 20th, so the day changes as well. The half second arrives as 125 in the last field. The
    // outer parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(meta.CreationDate.value, (DateTime{2015, 10, 20, 16, 20, 30, 125}));
    EXPECT_EQ(lineOf(meta.CreationDate.position), 12);
    EXPECT_FALSE(meta.LastUpdate);

    ASSERT_TRUE(meta.TypicalUbit);
    EXPECT_EQ(lineOf(meta.TypicalUbit->position), 14);
    EXPECT_EQ(meta.TypicalUbit->value.value, bytesOf("0011223344556677"));
    EXPECT_EQ(meta.TypicalUbit->value.reading, "ub");
    EXPECT_EQ(meta.TypicalUbit->value.frameCount, 3u);
    ASSERT_TRUE(meta.KeyFrame);
    // KeyFrame's value is the element's frameCount attribute, stored directly as a number.
    EXPECT_EQ(meta.KeyFrame->value, 12u);
    EXPECT_EQ(lineOf(meta.KeyFrame->position), 15);

    ASSERT_EQ(meta.BodyUmidBasicChangeTable.size(), 1u);
    EXPECT_EQ(lineOf(meta.BodyUmidBasicChangeTable[0].position), 17);
    EXPECT_EQ(meta.BodyUmidBasicChangeTable[0].value.value, bytesOf(umidB));
    EXPECT_EQ(meta.BodyUmidBasicChangeTable[0].value.status, Nrt::ChangeStatus::start);
    ASSERT_EQ(meta.BodyUmidWhenChangeTable.size(), 2u);
    EXPECT_EQ(lineOf(meta.BodyUmidWhenChangeTable[1].position), 21);
    EXPECT_EQ(meta.BodyUmidWhenChangeTable[1].value.frameCount, 100u);
    // The document writes these digits in lower case, so this also checks that hex input is
    // accepted in either case.
    EXPECT_EQ(meta.BodyUmidWhenChangeTable[1].value.value, bytesOf("8899AABBCCDDEEFF"));
    EXPECT_EQ(meta.BodyUmidWhenChangeTable[1].value.status, Nrt::ChangeStatus::irregular);
    EXPECT_EQ(meta.BodyUmidWhenChangeTable[1].value.reading, "r");
    ASSERT_EQ(meta.BodyUmidWhereChangeTable.size(), 1u);
    // The value has 24 digits, hence 12 bytes, while the When rows above hold 16 digits, or 8
    // bytes. The size follows from the text of each row.
    EXPECT_EQ(meta.BodyUmidWhereChangeTable[0].value.value.size(), 12u);
    ASSERT_EQ(meta.BodyUmidWhoChangeTable.size(), 1u);
    EXPECT_EQ(lineOf(meta.BodyUmidWhoChangeTable[0].position), 27);
    // This row has no value attribute. Missing bytes are an empty vector here, not a failure.
    EXPECT_TRUE(meta.BodyUmidWhoChangeTable[0].value.value.empty());
    EXPECT_EQ(meta.BodyUmidWhoChangeTable[0].value.status, Nrt::ChangeStatus::none);

    ASSERT_EQ(meta.KlvPacketTable.size(), 2u);
    const auto& packet = meta.KlvPacketTable[0];
    EXPECT_EQ(lineOf(packet.position), 30);
    EXPECT_EQ(packet.value.key, bytesOf("060E2B34010101010301020101000000"));
    EXPECT_EQ(packet.value.frameCount, 7u);
    EXPECT_EQ(packet.value.lengthValue, bytesOf("0100"));
    EXPECT_EQ(packet.value.status, Nrt::KlvPacketStatus::spot);
    EXPECT_EQ(packet.value.reading, "k");
    // A packet without a key gets an empty vector, whereas a missing lengthValue on the next line
    // is an absent optional. Code that uses the two has to test them differently.
    EXPECT_TRUE(meta.KlvPacketTable[1].value.key.empty());
    EXPECT_FALSE(meta.KlvPacketTable[1].value.lengthValue);
    EXPECT_EQ(meta.KlvPacketTable[1].value.status, Nrt::KlvPacketStatus::over);
}

TEST(NonRealTimeMetaParser, FullDocumentFormats) {
    const Nrt meta = parseText(fullDocument);

    ASSERT_TRUE(meta.VideoFormat);
    // The word struct is required: the record has a data member with the same name as the nested
    // type, and ordinary lookup would find the member. The same applies to the other references
    // declared this way.
    const struct Nrt::VideoFormat& video = meta.VideoFormat->value;
    EXPECT_EQ(lineOf(meta.VideoFormat->position), 33);
    EXPECT_EQ(video.numOfChannel, 2);
    ASSERT_EQ(video.VideoRecPort.size(), 2u);
    EXPECT_EQ(lineOf(video.VideoRecPort[1].position), 35);
    EXPECT_EQ(video.VideoRecPort[0].value.trackDst, "CH1");
    // The first port has no angle and the second has "L", so a value leaking from one row into
    // another would show here.
    EXPECT_FALSE(video.VideoRecPort[0].value.angle);
    EXPECT_EQ(video.VideoRecPort[1].value.angle, "L");
    ASSERT_TRUE(video.VideoFrame);
    EXPECT_EQ(lineOf(video.VideoFrame->position), 36);
    EXPECT_EQ(video.VideoFrame->value.videoCodec, "AVC_1920_1080_HIGH422P@L41");
    EXPECT_EQ(video.VideoFrame->value.avgRate, "50Mbps");
    EXPECT_EQ(video.VideoFrame->value.captureFps, "50p");
    EXPECT_EQ(video.VideoFrame->value.recFps, "50p");
    EXPECT_EQ(video.VideoFrame->value.formatFps, "50i");
    EXPECT_EQ(video.VideoFrame->value.clipBegin, 4u);
    EXPECT_EQ(video.VideoFrame->value.basebandSpec, "b");
    ASSERT_TRUE(video.VideoLayout);
    EXPECT_EQ(lineOf(video.VideoLayout->position), 37);
    EXPECT_EQ(video.VideoLayout->value.pixel, 1920);
    EXPECT_EQ(video.VideoLayout->value.numOfVerticalLine, 1080);
    EXPECT_EQ(video.VideoLayout->value.aspectRatio, "16:9");
    EXPECT_EQ(video.VideoLayout->value.pixelAspect, "1:1");
    EXPECT_EQ(video.VideoLayout->value.flip, "none");
    ASSERT_TRUE(video.VideoLayout->value.PullDownSetting);
    EXPECT_EQ(lineOf(video.VideoLayout->value.PullDownSetting->position), 38);
    EXPECT_EQ(video.VideoLayout->value.PullDownSetting->value.pullDownKind, "2-3");
    EXPECT_EQ(video.VideoLayout->value.PullDownSetting->value.aFramePhase, "0");

    ASSERT_TRUE(meta.AudioFormat);
    const struct Nrt::AudioFormat& audio = meta.AudioFormat->value;
    EXPECT_EQ(lineOf(meta.AudioFormat->position), 41);
    EXPECT_EQ(audio.numOfChannel, 2);
    ASSERT_EQ(audio.AudioRecPort.size(), 2u);
    EXPECT_EQ(lineOf(audio.AudioRecPort[0].position), 42);
    EXPECT_EQ(audio.AudioRecPort[0].value.audioCodec, "LPCM24");
    EXPECT_EQ(audio.AudioRecPort[0].value.avgRate, "1152kbps");
    EXPECT_EQ(audio.AudioRecPort[0].value.trackDst, "CH1");
    // A sampling rate is either a number or the word "unknown". The flag tells the two apart, and
    // the rate is 0 when the flag is set, as the second port shows.
    EXPECT_FALSE(audio.AudioRecPort[0].value.samplingRate.unknown);
    EXPECT_EQ(audio.AudioRecPort[0].value.samplingRate.rate, 96000u);
    EXPECT_TRUE(audio.AudioRecPort[1].value.samplingRate.unknown);
    EXPECT_EQ(audio.AudioRecPort[1].value.samplingRate.rate, 0u);

    ASSERT_TRUE(meta.SubStream);
    const struct Nrt::SubStream& sub = meta.SubStream->value;
    EXPECT_EQ(lineOf(meta.SubStream->position), 45);
    EXPECT_EQ(sub.codec, "AVC_640_360_MAIN@L30");
    EXPECT_EQ(sub.avgRate, "3Mbps");
    EXPECT_EQ(sub.formatFps, "50i");
    EXPECT_EQ(sub.aspectRatio, "16:9");
    EXPECT_EQ(sub.numOfVideoCh, 1);
    EXPECT_EQ(sub.audioCodec, "AAC");
    EXPECT_EQ(sub.audioAvgRate, "128kbps");
    EXPECT_EQ(sub.numOfAudioCh, 2);
    // A UMID attribute on an element such as SubStream is held as the converted value itself,
    // without the position wrapper that TargetMaterial's umidRef has.
    EXPECT_EQ(sub.subStreamUmid, parseBasicUmid(umidB));
    EXPECT_EQ(sub.duration, 250u);
    EXPECT_EQ(sub.clipBegin, 4u);
}

TEST(NonRealTimeMetaParser, FullDocumentDescriptions) {
    const Nrt meta = parseText(fullDocument);

    // All three are checked in one condition because the lines below dereference each of them.
    ASSERT_TRUE(meta.Device && meta.Camera && meta.Lens);
    EXPECT_EQ(lineOf(meta.Device->position), 46);
    EXPECT_EQ(meta.Device->value.manufacturer, "Maker");
    EXPECT_EQ(meta.Device->value.modelName, "D-1");
    EXPECT_EQ(meta.Device->value.serialNo, "42");
    ASSERT_EQ(meta.Device->value.Element.size(), 1u);
    EXPECT_EQ(lineOf(meta.Device->value.Element[0].position), 47);
    EXPECT_EQ(meta.Device->value.Element[0].value.hardware, "1.0");
    EXPECT_EQ(meta.Device->value.Element[0].value.software, "2.0");
    EXPECT_EQ(lineOf(meta.Camera->position), 49);
    EXPECT_EQ(meta.Camera->value.modelName, "C-1");
    EXPECT_FALSE(meta.Camera->value.manufacturer);
    EXPECT_EQ(meta.Lens->value.manufacturer, "Glass");

    ASSERT_TRUE(meta.Creator);
    // The XML reader has already resolved the entity, so the record holds a plain ampersand.
    EXPECT_EQ(meta.Creator->value, "someone & co");
    EXPECT_EQ(lineOf(meta.Creator->position), 51);
    ASSERT_TRUE(meta.Title);
    EXPECT_EQ(lineOf(meta.Title->position), 52);
    EXPECT_EQ(meta.Title->value.usAscii, "Evening news");
    ASSERT_TRUE(meta.Title->value.Alias);
    EXPECT_EQ(lineOf(meta.Title->value.Alias->position), 53);
    // The two character references become UTF-8, three bytes each: U+5915 is E5 A4 95 and U+65B9
    // is E6 96 B9.
    EXPECT_EQ(meta.Title->value.Alias->value.text, "\xE5\xA4\x95\xE6\x96\xB9");
    EXPECT_EQ(meta.Title->value.Alias->value.lang, "ja");
    ASSERT_TRUE(meta.Description);
    // The comment splits the element's content into separate text nodes. The parser has to join
    // the pieces around it and keep the space before it.
    EXPECT_EQ(meta.Description->value, "free text");
    EXPECT_EQ(lineOf(meta.Description->position), 55);
    ASSERT_TRUE(meta.RecordingMode);
    EXPECT_EQ(meta.RecordingMode->value.type, "normal");
    // The word "true" sets the flag. How other spellings are treated is checked in
    // ValuesThatDoNotFail.
    EXPECT_TRUE(meta.RecordingMode->value.cacheRec);

    ASSERT_TRUE(meta.AcquisitionRecord);
    const struct Nrt::AcquisitionRecord& acquisition = meta.AcquisitionRecord->value;
    EXPECT_EQ(lineOf(meta.AcquisitionRecord->position), 57);
    ASSERT_EQ(acquisition.Package.size(), 1u);
    EXPECT_EQ(lineOf(acquisition.Package[0].position), 58);
    EXPECT_EQ(acquisition.Package[0].value.file, "f.xml");
    ASSERT_EQ(acquisition.Group.size(), 1u);
    EXPECT_EQ(lineOf(acquisition.Group[0].position), 59);
    EXPECT_EQ(acquisition.Group[0].value.name, "g");
    EXPECT_EQ(acquisition.Group[0].value.frameCount, 9u);
    ASSERT_EQ(acquisition.Group[0].value.Item.size(), 1u);
    EXPECT_EQ(lineOf(acquisition.Group[0].value.Item[0].position), 60);
    EXPECT_EQ(acquisition.Group[0].value.Item[0].value.value, "v");

    ASSERT_TRUE(meta.Stereoscopic3D);
    EXPECT_EQ(meta.Stereoscopic3D->value.eye, "left");
    EXPECT_EQ(meta.Stereoscopic3D->value.pairWith, parseBasicUmid(umidA));
    EXPECT_EQ(meta.Stereoscopic3D->value.association, "a");
    ASSERT_TRUE(meta.OriginalMaterial);
    EXPECT_EQ(lineOf(meta.OriginalMaterial->position), 64);
    EXPECT_EQ(meta.OriginalMaterial->value.umidRef, parseBasicUmid(umidB));
    EXPECT_EQ(meta.OriginalMaterial->value.clipBegin, 10u);
    EXPECT_EQ(meta.OriginalMaterial->value.name, "orig");

    // RelevantFiles is flattened into a vector of its RelatedTo rows, just as the change tables
    // are.
    ASSERT_EQ(meta.RelevantFiles.size(), 2u);
    EXPECT_EQ(lineOf(meta.RelevantFiles[0].position), 66);
    EXPECT_EQ(meta.RelevantFiles[0].value.umid, parseBasicUmid(umidA));
    EXPECT_EQ(meta.RelevantFiles[0].value.rel, "proxy");
    // A missing umid is allowed and leaves the member absent, while an umid that is present but
    // malformed ends the parse.
    EXPECT_FALSE(meta.RelevantFiles[1].value.umid);
    EXPECT_EQ(meta.RelevantFiles[1].value.file, "C0001R01.BIM");
    ASSERT_TRUE(meta.PlanningMetadataRef);
    EXPECT_EQ(meta.PlanningMetadataRef->value.assignId, "A1");
    ASSERT_EQ(meta.UserDescriptiveMetadata.size(), 1u);
    EXPECT_EQ(lineOf(meta.UserDescriptiveMetadata[0].position), 71);
    EXPECT_EQ(meta.UserDescriptiveMetadata[0].value.content, "c");
}

TEST(NonRealTimeMetaParser, MinimalDocumentLeavesOptionalMembersAbsent) {
    const Nrt meta = parseText(minimalDocument());
    // The root's lastUpdate is a plain string, so a missing attribute reads as empty text and not
    // as an absent optional.
    EXPECT_EQ(meta.lastUpdate, "");
    EXPECT_FALSE(meta.TargetMaterial.value.status);
    EXPECT_FALSE(meta.TargetMaterial.value.nameOfCreation);
    EXPECT_EQ(meta.LtcChangeTable.value.tcFps, 25);
    EXPECT_FALSE(meta.LtcChangeTable.value.halfStep);
    // Missing attributes of LtcChangeTable take defaults: halfStep is false and subFrames is 1.
    EXPECT_EQ(meta.LtcChangeTable.value.subFrames, 1u);
    EXPECT_FALSE(meta.LtcChangeTable.value.dropFrame());
    // The text has no time zone offset, and its time is taken over unchanged.
    EXPECT_EQ(meta.CreationDate.value, (DateTime{2016, 1, 25, 10, 0, 0, 0}));
    // One condition covers the single optional elements, so a failure says that one of them was
    // set but not which.
    EXPECT_FALSE(meta.LastUpdate || meta.TypicalUbit || meta.KeyFrame || meta.VideoFormat ||
                 meta.AudioFormat || meta.SubStream || meta.Device || meta.Camera || meta.Lens ||
                 meta.Creator || meta.Title || meta.Description || meta.RecordingMode ||
                 meta.AcquisitionRecord || meta.Stereoscopic3D || meta.OriginalMaterial ||
                 meta.PlanningMetadataRef);
    EXPECT_TRUE(meta.BodyUmidBasicChangeTable.empty() && meta.BodyUmidWhenChangeTable.empty() &&
                meta.BodyUmidWhereChangeTable.empty() && meta.BodyUmidWhoChangeTable.empty() &&
                meta.KlvPacketTable.empty() && meta.RelevantFiles.empty() &&
                meta.UserDescriptiveMetadata.empty());
}

TEST(NonRealTimeMetaParser, ValuesThatDoNotFail) {
    // Marks where the parser is lenient, so that a stricter conversion is noticed. For cacheRec
    // the value "1" counts as false, whereas the same text in halfStep ends the parse with "valid
    // Boolean".
    const Nrt cacheRecOne =
        parseText(minimalDocument("<RecordingMode type=\"t\" cacheRec=\"1\"/>\n"));
    EXPECT_FALSE(cacheRecOne.RecordingMode->value.cacheRec);

    // The inner call edits the status and the outer one the frame rate, so a single parse covers
    // two independent values.
    const Nrt ltc =
        parseText(replaced(replaced(minimalDocument(), "status=\"increment\"", "status=\"start\""),
                           "tcFps=\"25\"", "tcFps=\"300\""));
    EXPECT_EQ(ltc.LtcChangeTable.value.LtcChange[0].value.status, Nrt::ChangeStatus::start);
    // The rate is kept in eight bits, so 300 wraps to 44 without a failure. A pixel count of 65536
    // behaves differently and fails its conversion.
    EXPECT_EQ(ltc.LtcChangeTable.value.tcFps, 300 % 256);

    // Elements stripped of their attributes show what the parser puts in place of a missing value,
    // which differs from member to member.
    const Nrt formats =
        parseText(minimalDocument("<VideoFormat/>\n<AudioFormat><AudioRecPort port=\"p\" "
                                  "audioCodec=\"c\" trackDst=\"CH1\"/></AudioFormat>\n"
                                  "<SubStream codec=\"c\"/>\n<KeyFrame/>\n<Creator/>\n"));
    // For video a missing channel count is an absent optional, while for audio, on the next line,
    // it is the number 0.
    EXPECT_FALSE(formats.VideoFormat->value.numOfChannel);
    EXPECT_EQ(formats.AudioFormat->value.numOfChannel, 0);
    EXPECT_FALSE(formats.AudioFormat->value.AudioRecPort[0].value.samplingRate.unknown);
    // Without a samplingRate attribute the port gets 48000 and is not marked unknown. That keeps
    // "not stated" apart from the word "unknown", which gives rate 0.
    EXPECT_EQ(formats.AudioFormat->value.AudioRecPort[0].value.samplingRate.rate, 48000u);
    EXPECT_FALSE(formats.SubStream->value.numOfVideoCh);
    // KeyFrame without frameCount reads as 0, unlike Duration, where a missing value ends the
    // parse with bad_lexical_cast.
    EXPECT_EQ(formats.KeyFrame->value, 0u);
    EXPECT_EQ(formats.Creator->value, "");

    // A second single-valued element replaces the first one whole.
    const Nrt twice = parseText(minimalDocument("<TargetMaterial umidRef=\"" + umidB + "\"/>\n"));
    EXPECT_EQ(twice.TargetMaterial.value.umidRef.value, parseBasicUmid(umidB));
    EXPECT_EQ(lineOf(twice.TargetMaterial.position), 9);
}

TEST(NonRealTimeMetaParser, ElementBeyondLine65535CarriesTheLibraryLine) {
    const std::string text =
        replaced(minimalDocument(), "<Duration", std::string(70000, '\n') + "<Duration");
    const Nrt meta = parseText(text);
    // The reported line stops at 65535 and does not wrap round to a small number. Users of a
    // position therefore have to read 65535 as "this line or later".
    EXPECT_EQ(lineOf(meta.Duration.position), 65535);
}

// A document in another encoding reaches the record as UTF-8.
TEST(NonRealTimeMetaParser, TextArrivesAsUtf8WhateverTheEncoding) {
    // The byte E9 is the Latin-1 form of the last letter, and the declaration is changed to match.
    // Left at UTF-8, the lone byte would make the document malformed and readDocument would throw.
    std::string latin1 =
        replaced(minimalDocument("<Creator name=\"Ren\xE9\"/>\n"), "UTF-8", "ISO-8859-1");
    EXPECT_EQ(parseText(latin1).Creator->value, "Ren\xC3\xA9");

    // FF FE is the byte order mark of little-endian UTF-16. It goes in front of the declaration,
    // ahead of the two-byte units built below.
    std::string utf16 = "\xFF\xFE";
    // Each Latin-1 byte equals its Unicode code point, so following it with a zero byte gives the
    // right little-endian unit: E9 becomes E9 00.
    for (char c : replaced(latin1, "ISO-8859-1", "UTF-16")) {
        utf16 += c;
        utf16 += '\0';
    }
    EXPECT_EQ(parseText(utf16).Creator->value, "Ren\xC3\xA9");
}

TEST(NonRealTimeMetaParser, IsNonRealTimeMetaNeedsNameAndExactNamespace) {
    const NonRealTimeMetaParser parser;
    EXPECT_TRUE(parser.isNonRealTimeMeta(readDocument(minimalDocument()).get()));
    // Each root misses in one respect: an older version, a trailing space in the namespace, no
    // namespace at all, and a lower-case first letter in the element name. The comparison is exact
    // and trims nothing.
    const char* roots[] = {
        "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00\"/>",
        "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10 \"/>",
        "<NonRealTimeMeta/>",
        "<nonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10\"/>",
    };
    for (const char* root : roots)
        EXPECT_FALSE(parser.isNonRealTimeMeta(readDocument(root).get())) << root;
}

// The parser sees older versions only after kind detection has brought them to 2.10.
TEST(NonRealTimeMetaParser, OlderVersionParsesOnceNormalised) {
    const std::string older = replaced(minimalDocument(), "ver.2.10", "ver.2.00");
    // The same tree has to be used throughout, because detectXmlFileType changes it in place. A
    // tree read afresh from the text would still have the old namespace and fail again.
    const std::shared_ptr<xmlDoc> doc = readDocument(older);
    EXPECT_EQ(failureOf([&] { NonRealTimeMetaParser().parse(doc.get()); }),
              "assertion failure: is NonRealTimeMeta");
    // Besides naming the type, this call has the side effect the next line relies on: the tree
    // that was refused above now parses.
    EXPECT_EQ(detectXmlFileType(doc.get()).type, XmlFileType::NonRealTimeMeta);
    EXPECT_EQ(NonRealTimeMetaParser().parse(doc.get()).Duration.value, 250u);
}

// Fixes the exact text for each kind of bad value. Malformed UMIDs, enum values, hex data,
// Booleans and dates end in an assertion that names the rule, while numbers that do not convert
// end in bad_lexical_cast.
TEST(NonRealTimeMetaParser, EveryFailureEndsTheParseWithItsText) {
    const std::string valid = minimalDocument();
    const auto withBody = [](const std::string& body) { return minimalDocument(body); };
    // Edits act on the first match. Searching for the end of TargetMaterial together with the
    // start of Duration, for instance, pins the spot where a status attribute can be added to
    // TargetMaterial.
    const auto edit = [&](const std::string& from, const std::string& to) {
        return replaced(valid, from, to);
    };
    // Has 26 digits where a basic UMID has 64. Its counterparts in the table are too long, at 65
    // and 128 digits, or have the right length with letters outside hex.
    const std::string shortUmid = "060A2B340101010501010D4313";
    // Many entries sit just past a limit: 4294967296 is one more than 32 bits hold, and 65536 one
    // more than 16 bits. Others show that each enum has its own words, since "none" is valid for a
    // change row but not for TargetMaterial, and "increment" is not valid for a packet.
    // Surrounding spaces are not trimmed, as the date with a trailing space and the subFrames
    // value with a leading one show.
    struct Case {
        std::string text;
        const char* failure;
    } cases[] = {
        {edit("nonRealTimeMeta:ver.2.10", "nonRealTimeMeta:ver.2.00"),
         "assertion failure: is NonRealTimeMeta"},
        {edit("<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10\">",
              "<NonRealTimeMeta>"),
         "assertion failure: is NonRealTimeMeta"},
        {edit(umidA, shortUmid), "assertion failure: valid basic UMID"},
        {edit(umidA, umidA + umidB), "assertion failure: valid basic UMID"},
        {withBody("<SubStream codec=\"c\" subStreamUmid=\"\"/>"),
         "assertion failure: valid basic UMID"},
        {withBody("<RelevantFiles><RelatedTo umid=\"" + std::string(64, 'g') +
                  "\"/></RelevantFiles>"),
         "assertion failure: valid basic UMID"},
        {withBody("<OriginalMaterial umidRef=\"" + umidA + "0\"/>"),
         "assertion failure: valid basic UMID"},
        {withBody("<Stereoscopic3D eye=\"l\" pairWith=\"x\"/>"),
         "assertion failure: valid basic UMID"},
        {edit("\"/>\n<Duration", "\" status=\"none\"/>\n<Duration"),
         "assertion failure: valid TargetMaterialStatus"},
        {edit("\"/>\n<Duration", "\" status=\"ok\"/>\n<Duration"),
         "assertion failure: valid TargetMaterialStatus"},
        {edit("increment", "Increment"), "assertion failure: valid enum value"},
        {withBody("<BodyUmidWhoChangeTable><BodyUmidWhoChange frameCount=\"0\" "
                  "status=\"\"/></BodyUmidWhoChangeTable>"),
         "assertion failure: valid enum value"},
        {withBody(
             "<KlvPacketTable><KlvPacket frameCount=\"0\" status=\"increment\"/></KlvPacketTable>"),
         "assertion failure: valid enum value"},
        {edit("00000010", "0000001"), "assertion failure: valid hex data"},
        {withBody("<TypicalUbit value=\"zz11223344556677\"/>"),
         "assertion failure: valid hex data"},
        {withBody("<KlvPacketTable><KlvPacket key=\"0g\" frameCount=\"0\" "
                  "status=\"spot\"/></KlvPacketTable>"),
         "assertion failure: valid hex data"},
        {withBody("<KlvPacketTable><KlvPacket frameCount=\"0\" lengthValue=\"abc\" "
                  "status=\"spot\"/></KlvPacketTable>"),
         "assertion failure: valid hex data"},
        {edit("tcFps=\"25\"", "tcFps=\"25\" halfStep=\"1\""), "assertion failure: valid Boolean"},
        {edit("<CreationDate value=\"2016-01-25T10:00:00\"/>", "<CreationDate/>"),
         "assertion failure: valid dateTimeType"},
        {edit("2016-01-25T10:00:00", "2016-01-25"), "assertion failure: valid dateTimeType"},
        {edit("2016-01-25T10:00:00", "2016-01-25T10:00:00 "),
         "assertion failure: valid dateTimeType"},
        {edit("<Duration value=\"250\"/>", "<Duration/>"), "bad_lexical_cast"},
        {edit("\"250\"", "\"4294967296\""), "bad_lexical_cast"},
        {edit("\"250\"", "\"99999999999999999999999999999999\""), "bad_lexical_cast"},
        {edit("frameCount=\"0\"", "frameCount=\"1e3\""), "bad_lexical_cast"},
        {edit("tcFps=\"25\"", "tcFps=\"\""), "bad_lexical_cast"},
        {edit("tcFps=\"25\"", "tcFps=\"25\" subFrames=\" 1\""), "bad_lexical_cast"},
        {withBody(
             "<VideoFormat><VideoLayout pixel=\"65536\" numOfVerticalLine=\"1\"/></VideoFormat>"),
         "bad_lexical_cast"},
        {withBody("<AudioFormat numOfChannel=\"-\"/>"), "bad_lexical_cast"},
        {withBody("<AudioFormat numOfChannel=\"1\"><AudioRecPort port=\"p\" audioCodec=\"c\" "
                  "trackDst=\"CH1\" "
                  "samplingRate=\"Unknown\"/></AudioFormat>"),
         "bad_lexical_cast"},
        {withBody("<AcquisitionRecord><Group name=\"g\" frameCount=\"1.5\"/></AcquisitionRecord>"),
         "bad_lexical_cast"},
    };
    // EXPECT lets the loop go on after a mismatch, and the document is printed with it because the
    // cases share this one line.
    for (const Case& c : cases) {
        const std::shared_ptr<xmlDoc> doc = readDocument(c.text);
        EXPECT_EQ(failureOf([&] { NonRealTimeMetaParser().parse(doc.get()); }), c.failure)
            << c.text;
    }
}

TEST(NonRealTimeMetaParser, DocumentWithoutRootFails) {
    // Text cannot produce this input, since XML without a root element does not parse, so the tree
    // is built directly with libxml2.
    const std::shared_ptr<xmlDoc> empty =
        makeSharedDoc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    const NonRealTimeMetaParser parser;
    EXPECT_EQ(failureOf([&] { parser.parse(empty.get()); }), "assertion failure: has root node");
    EXPECT_EQ(failureOf([&] { parser.isNonRealTimeMeta(empty.get()); }),
              "assertion failure: has root node");
    // A null document is reported with the same text as a document that has no root.
    EXPECT_EQ(failureOf([&] { parser.parse(nullptr); }), "assertion failure: has root node");
}

}  // namespace
}  // namespace lumbra
