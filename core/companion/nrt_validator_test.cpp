/*
 * Runs the validator over small NRT documents built in memory and compares what reaches the
 * handler with expected findings in message, level, id, line and order. A case joins a document
 * body with an optional step that fills in the clip, edit list or proxy by hand, so the rules can
 * be driven without media files. Since findings are matched by index and carry line numbers, both
 * the layout of the document text and the order in which the validator runs its rules are part of
 * the expectations. Further tests cover the stream bracket around a throwing rule, a run without a
 * handler, a real sample clip, and the edit rate derived from an LTC table.
 */
#include "core/companion/nrt_validator.h"

#include <gtest/gtest.h>
#include "core/api/message_ids.h"
#include "core/companion/umid_text.h"
#include "core/sidecar/recording_sink.h"
#include "core/sidecar/xml_file_type.h"
#include "core/sidecar/xml_layer.h"
#include "truv/MasterMetadata.h"
#include "core/util/assertion.h"
#include "testing/samples/external_samples.h"

namespace lumbra {
namespace {

// The three UMIDs differ only in their last hexadecimal digit, so a comparison that stopped short
// of the final byte would see them as equal and the expected mismatches would not appear.
const char* const kUmidA = "060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1";
const char* const kUmidB = "060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C2";
const char* const kUmidC = "060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C3";

// Line 1 and 2 of every document; its elements start on line 3.
std::string document(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10\" lastUpdate=\"\">\n" +
           body + "</NonRealTimeMeta>\n";
}

// Lines 3 to 9.
std::string head(int duration, int endFrame, const std::string& endValue, const std::string& creation,
                 const std::string& umid = kUmidA) {
    return "<TargetMaterial umidRef=\"" + umid + "\"/>\n<Duration value=\"" + std::to_string(duration) +
           "\"/>\n<LtcChangeTable tcFps=\"25\" halfStep=\"false\">\n"
           "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n"
           "<LtcChange frameCount=\"" + std::to_string(endFrame) + "\" value=\"" + endValue + "\" status=\"end\"/>\n"
           "</LtcChangeTable>\n<CreationDate value=\"" + creation + "\"/>\n";
}

// Only the NRT text is real here. The clip paths lie under a directory that is not meant to exist,
// and a case supplies the clip, edit list or proxy by assigning the fields of the returned check.
std::unique_ptr<ClipCompanionCheck> companionCheck(const std::string& body) {
    auto parsed = makeSharedDoc(readXmlFromMemory(document(body), nullptr, nullptr));
    detectXmlFileType(parsed.get());
    return std::make_unique<ClipCompanionCheck>("/nonexistent/clip/C0001M01.XML", parsed.get(), "/nonexistent/clip/C0001.MXF", nullptr, nullptr);
}

// Packs the tens into the high nibble and the units into the low one, so 24 becomes 0x24. Valid
// for 0 to 99; 100 would give 0xA0, which is no decimal byte.
std::uint8_t bcd(int v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }

// Frames from 10:00:00:00 at 25 a second, each with the clip's body UMID.
std::shared_ptr<ClipMediaMetadata> clipFrames(int count, const Umid& umid) {
    // The minutes byte stays 0, so the timecodes are valid for up to 1500 frames, the last being
    // 10:00:59:24; one more would write 60 seconds.
    auto clip = std::make_shared<ClipMediaMetadata>();
    for (int i = 0; i < count; ++i) {
        RealtimeFrameMetadata frame;
        // Same byte order as the LTC text: frame 7 becomes 07 00 00 10, which the validator
        // reports as 10:00:00:07. The last four bytes are no part of the time and stay zero.
        frame.userTimecode = std::array<std::uint8_t, 8>{bcd(i % 25), bcd(i / 25), 0x00, 0x10, 0, 0, 0, 0};
        frame.umid = FrameUmid{static_cast<std::int32_t>(umid.kind), UmidBytes(umid.bytes)};
        clip->frames.push_back(frame);
    }
    return clip;
}

// An interlaced HD MPEG-2 clip with two 24-bit 48 kHz channels.
std::shared_ptr<truv::TRUVDefaultMetadata> hdMaster(int duration) {
    // A clip header that agrees with itself, so that a case needs to change only the value it is
    // about. The duration is an argument because some cases want it to differ from the NRT's.
    auto m = std::make_shared<truv::TRUVDefaultMetadata>();
    m->version = 0x0103;
    // The last field counts units of 4 ms: 50 gives the .200 seen in the expected texts. The time
    // is UTC, so an NRT date of 10:00:00+09:00 falls on the same second.
    m->creationDate = truv::MXFTimestamp{2016, 1, 25, 1, 0, 0, 50};
    // Differs from the UMID that head() writes by default. A case that wants the identities to
    // agree must pass kUmidB to head().
    m->materialPackageUID = parseBasicUmid(kUmidB);
    m->editRate = {25, 1};
    m->duration = duration;
    m->essenceFormat = 0x203;
    m->bitRate = 50000000;
    m->profileAndLevel = 0x82;
    m->progressive = false;
    // The height is that of one field, as the clip is interlaced: 2 x 540 matches an NRT with 1080
    // lines, and only a different width is reported.
    m->displaySize = {1920, 540};
    m->aspectRatio = {16, 9};
    m->channelCount = 2;
    m->quantizationBits = 24;
    // The number of entries has to stay in step with channelCount above.
    m->audioChannels.assign(2, truv::TRUVDefaultMetadata::AudioChannel{{48000, 1}, {}});
    return m;
}

struct Expected {
    // 2 is an error, 1 a warning.
    int level;
    // Must point to an id, since the test dereferences it without looking; the ids themselves are
    // then compared by value.
    const util::uuid* id;
    std::string text;
    // Counted from 1 in the document text. 0 stands for a finding without a position, such as a
    // missing element.
    long long line;
};

struct Case {
    const char* name;
    std::string body;
    // May be left empty; the check then has no essence to compare with, and only the rules within
    // the NRT have something to say.
    std::function<void(ClipCompanionCheck&)> setUp;
    // In the order in which the validator reports them, which is not the order of the lines.
    std::vector<Expected> findings;
};

// References rather than copies: taking the address of one yields the address of the constant
// itself, and binding them does not read a value that may not have been initialised yet.
const util::uuid& INVALID = E_XMLVALIDATOR_NRT_INVALID;
const util::uuid& REFERRAL = E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY;
const util::uuid& INCONSISTENT = E_XMLVALIDATOR_NRT_INCONSISTENT;
const util::uuid& MISSING = E_XMLVALIDATOR_NRT_MISSING;

std::vector<Case> cases() {
    // The creator name is one byte over the limit of 127 and must be reported. The 64-byte
    // metadata name is accepted, which the absence of a finding for it checks.
    const std::string longName(128, 'a'), metaName(64, 'n');
    std::vector<Case> all;
    all.push_back({"self-consistency, no essence",
                   "<TargetMaterial umidRef=\"" + std::string(kUmidA) + "\"/>\n<Duration value=\"10\"/>\n"
                   "<LtcChangeTable tcFps=\"25\" halfStep=\"true\" subFrames=\"2\">\n"
                   "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n"
                   "<LtcChange frameCount=\"10\" value=\"10000010\" status=\"end\"/>\n"
                   "</LtcChangeTable>\n<CreationDate value=\"2016-01-25T10:00:00+09:00\"/>\n"
                   "<KeyFrame frameCount=\"12\"/>\n"
                   "<BodyUmidWhenChangeTable><BodyUmidWhenChange frameCount=\"11\" value=\"0000000000000000\" status=\"none\"/></BodyUmidWhenChangeTable>\n"
                   "<VideoFormat>\n"
                   "<VideoRecPort port=\"DIGITAL-COMPONENT\" trackDst=\"V1\"/>\n"
                   "<VideoFrame videoCodec=\"NoSuchCodec\" formatFps=\"25p\" clipBegin=\"3\"/>\n"
                   "</VideoFormat>\n"
                   "<AudioFormat numOfChannel=\"2\">\n"
                   "<AudioRecPort port=\"AES-EBU\" audioCodec=\"LPCM24\" trackDst=\"CH1\" samplingRate=\"44100\"/>\n"
                   "</AudioFormat>\n"
                   "<Device modelName=\"M\"/>\n"
                   "<Creator name=\"" + longName + "\"/>\n"
                   "<RecordingMode type=\"speedRamp\"/>\n"
                   "<AcquisitionRecord><Group name=\"G\" frameCount=\"10\">\n"
                   "<Item name=\"n\" value=\"v\"/>\n"
                   "</Group></AcquisitionRecord>\n"
                   "<RelevantFiles>\n"
                   "<RelatedTo rel=\"left\"/>\n"
                   "<RelatedTo file=\"a.mxf\" rel=\"angleX\"/>\n"
                   "<RelatedTo file=\"b.mxf\" rel=\"whatever\"/>\n"
                   "</RelevantFiles>\n"
                   "<UserDescriptiveMetadata><Meta name=\"" + metaName + "\" content=\"c\"/></UserDescriptiveMetadata>\n",
                   nullptr,
                   {{2, &INVALID, "Creator name must be less than or equal to 127 bytes. Length: 128 Value: '" + longName + "'", 20},
                    {2, &REFERRAL, "AcquisitionRecord Group frameCount: '10' not less than Duration value: '10'", 23},
                    {2, &REFERRAL, "LtcChange frameCount: '10' not less than Duration value: '10'", 7},
                    {2, &REFERRAL, "LtcChangeTable should not contain both halfStep and subFrames", 7},
                    {2, &REFERRAL, "KeyFrame frameCount: '12' not less than Duration value: '10'", 10},
                    {2, &REFERRAL, "BodyUmidWhenChange frameCount: '11' not less than Duration value: '10'", 11},
                    {2, &REFERRAL, "VideoRecPort trackDst infilled when number of video channels is 1", 13},
                    {2, &INVALID, "VideoFrame videoCodec - unrecognised videoCodec: 'NoSuchCodec'", 14},
                    {1, &E_XMLVALIDATOR_NRT_DEPRECATED, "VideoFrame clipBegin is deprecated", 14},
                    {2, &REFERRAL, "VideoFormat VideoLayout missing when number of video channels is 1", 12},
                    {2, &REFERRAL, "AudioFormat numOfChannel inconsistent with AudioRecPort instances. numOfChannel: '2'. AudioRecPort instances: '1'", 16},
                    {2, &INVALID, "AudioRecPort samplingRate invalid value: '44100'", 17},
                    {2, &REFERRAL, "Device manufacturer missing", 19},
                    {2, &REFERRAL, "Device serialNo missing", 19},
                    {2, &REFERRAL, "VideoFormat VideoFrame captureFps missing when RecordingMode type is 'slowAndQuickMotion' or 'speedRamp'", 14},
                    {2, &REFERRAL, "RelevantFiles RelatedTo file missing when umid is missing", 26},
                    {2, &REFERRAL, "RelevantFiles RelatedTo rel: 'left' - when Stereoscopic3D not described", 26},
                    {2, &REFERRAL, "RelevantFiles RelatedTo rel: 'angleX' - invalid (assertion failure: valid suffix)", 27},
                    {1, &E_XMLVALIDATOR_NRT_UNDOCUMENTED, "RelevantFiles RelatedTo rel: 'whatever' - unknown type", 28},
                    {1, &MISSING, "Missing essence to validate against", 0}}});

    // One deliberate difference for each expected finding, while the values that agree, such as
    // aspect ratio and channel count, must stay silent. The Duration of 10 is held against the
    // header's 12, not against the ten frames, so the LTC table still covers the frames exactly.
    all.push_back({"MXF clip: identity, LTC, body UMID, date, video and audio",
                   head(10, 9, "09000010", "2016-01-25T10:00:00.6+09:00") +
                   "<BodyUmidBasicChangeTable><BodyUmidBasicChange frameCount=\"0\" value=\"" + std::string(kUmidB) +
                   "\" status=\"start\"/></BodyUmidBasicChangeTable>\n"
                   "<VideoFormat>\n"
                   "<VideoRecPort port=\"DIGITAL-COMPONENT\"/>\n"
                   "<VideoFrame videoCodec=\"MPEG2HD50CBR_1920_1080_422P@HL\" formatFps=\"50p\"/>\n"
                   "<VideoLayout pixel=\"1440\" numOfVerticalLine=\"1080\" aspectRatio=\"16:9\"/>\n"
                   "</VideoFormat>\n"
                   "<AudioFormat numOfChannel=\"2\">\n"
                   "<AudioRecPort port=\"AES-EBU\" audioCodec=\"LPCM16\" trackDst=\"CH1\"/>\n"
                   "<AudioRecPort port=\"AES-EBU\" audioCodec=\"LPCM24\" trackDst=\"CH2\" samplingRate=\"96000\"/>\n"
                   "</AudioFormat>\n",
                   [](ClipCompanionCheck& c) {
                       // The kind also decides the name in the messages: "MXF" here, "MP4" and
                       // "SMI" in the cases below.
                       c.companionKind = kCompanionMXF;
                       c.companion = clipFrames(10, parseBasicUmid(kUmidB));
                       c.companion->masterMetadata = hdMaster(12);
                       c.companion->frames[5].userTimecode->at(0) = 0x07;  // only the first difference is reported
                       c.companion->frames[8].userTimecode->at(0) = 0x01;
                       // The change table states kUmidB from frame 0 onwards, so this frame alone
                       // departs from it. The finding spans several tables and is therefore
                       // expected without a line.
                       c.companion->frames[7].umid = FrameUmid{0, UmidBytes(parseBasicUmid(kUmidC).bytes)};
                   },
                   {{2, &INCONSISTENT, std::string("TargetMaterial umidRef inconsistent with MXF. NRT: '") + kUmidA + "'. MXF: '" + kUmidB + "'", 3},
                    {2, &INCONSISTENT, "Duration inconsistent with MXF. NRT: '10'. MXF: '12'", 4},
                    {2, &INCONSISTENT, "LtcChangeTable frame: 5 inconsistent with MXF. NRT: '10:00:00:05'. MXF: '10:00:00:07'", 5},
                    {2, &INCONSISTENT, "BodyUmidChangeTables frame: 7 inconsistent with MXF. NRT: '" +
                                           dottedUmidText(parseBasicUmid(kUmidB).bytes.data(), 32) + "'. MXF: '" +
                                           dottedUmidText(parseBasicUmid(kUmidC).bytes.data(), 32) + "'", 0},
                    {2, &INCONSISTENT, "CreationDate inconsistent with MXF. NRT: '2016-01-25T01:00:00.600'. MXF: '2016-01-25T01:00:00.200'", 9},
                    {2, &INCONSISTENT, "VideoFrame formatFps inconsistent with MXF. NRT: '50p'. MXF: '50i'", 13},
                    {2, &INCONSISTENT, "VideoLayout pixel inconsistent with MXF displaySize - Width. NRT: '1440'. MXF displaySize - Width: '1920'", 14},
                    {2, &INCONSISTENT, "AudioRecPort audioCodec inconsistent with MXF. NRT: 'LPCM16'. MXF: 'LPCM24'", 17},
                    {2, &INCONSISTENT, "AudioRecPort samplingRate inconsistent with MXF. NRT: '96000'. MXF: '48000'", 18}}});

    // The table covers frames 0 to 5, so the first frame of the ten without an entry is 6, which
    // is 10:00:00:06. The underrun is reported once, not for the remaining frames as well.
    all.push_back({"LTC table ends before the clip",
                   head(10, 5, "05000010", "2016-01-25T10:00:00+09:00"),
                   [](ClipCompanionCheck& c) {
                       c.companionKind = kCompanionMXF;
                       // With this UMID no body UMID finding is expected although the NRT has no
                       // tables for it; the next case puts kUmidA into the frames and does expect
                       // one.
                       c.companion = clipFrames(10, Umid{0, std::vector<std::uint8_t>(32, 0)});
                   },
                   {{2, &INCONSISTENT, "LtcChangeTable underruns MXF at timecode: '10:00:00:06'", 5}}});

    // The opposite of the case above: the clip has frames 0 to 4 and the table runs to 9, so the
    // overrun starts at frame 5. The same end entry also breaks the rule within the NRT that a
    // frame count stays below Duration, hence two findings from one cause.
    all.push_back({"LTC table goes on past Duration, body UMIDs without tables",
                   head(5, 9, "09000010", "2016-01-25T10:00:00+09:00"),
                   [](ClipCompanionCheck& c) {
                       c.companionKind = kCompanionMP4;
                       c.companion = clipFrames(5, parseBasicUmid(kUmidA));
                   },
                   {{2, &REFERRAL, "LtcChange frameCount: '9' not less than Duration value: '5'", 7},
                    {2, &INCONSISTENT, "LtcChangeTable overruns MP4 at frame: 5 timecode: '10:00:00:05'", 5},
                    {1, &E_XMLVALIDATOR_NRT_INVALID_BODYUMID_CHANGE, "BodyUMIDs present in MP4 but no BodyUmidChangeTables in NRT", 5}}});

    // The identity is still compared without a media profile. What cannot be compared is announced
    // by warnings, so that silence is not mistaken for agreement.
    all.push_back({"edit list without media profile",
                   head(10, 9, "09000010", "2016-01-25T10:00:00+09:00") +
                   "<AudioFormat numOfChannel=\"0\">\n</AudioFormat>\n",
                   [](ClipCompanionCheck& c) {
                       c.companionKind = kCompanionSMI;
                       c.edl = std::make_shared<Edl>();
                       c.edl->smil.value.umid = parseBasicUmid(kUmidB);
                   },
                   {{2, &INCONSISTENT, std::string("TargetMaterial umidRef inconsistent with SMI. NRT: '") + kUmidA + "'. SMI: '" + kUmidB + "'", 3},
                    {1, &MISSING, "Can't fully check NRT. Missing MediaProfile", 3},
                    {1, &E_XMLVALIDATOR_UNSUPPORTED, "NonRealTimeMeta AudioFormat SMI validation not currently supported", 10}}});

    // The sub stream is checked even though there is no essence, so the warning about the missing
    // essence does not end the run.
    all.push_back({"sub stream against the proxy",
                   head(10, 9, "09000010", "2016-01-25T10:00:00+09:00") +
                   "<SubStream codec=\"LM-SubStream\" numOfVideoCh=\"2\" clipBegin=\"1\"/>\n",
                   [](ClipCompanionCheck& c) {
                       auto proxy = std::make_shared<truv::TRUVDefaultMetadata>();
                       proxy->essenceFormat = 0x304;
                       c.proxy = proxy;
                   },
                   {{1, &MISSING, "Missing essence to validate against", 0},
                    {2, &INCONSISTENT, "SubStream numOfVideoCh inconsistent with Sub Stream. NRT: '2'. Sub Stream: '1'", 10},
                    {1, &E_XMLVALIDATOR_NRT_DEPRECATED, "SubStream clipBegin is deprecated", 10}}});

    // UMID and Duration agree with the header, and the clip has no frames, which must not count as
    // an overrun of the LTC table. That leaves the date and the sound. The date mismatch is only a
    // warning here, whereas the same kind of mismatch under version 0x0103 is an error above.
    all.push_back({"header before version 1.3: exact date, and no AudioFormat for a clip with sound",
                   head(10, 9, "09000010", "2016-01-25T10:00:00.5+09:00", kUmidB),
                   [](ClipCompanionCheck& c) {
                       c.companionKind = kCompanionMXF;
                       c.companion = std::make_shared<ClipMediaMetadata>();
                       auto master = hdMaster(10);
                       // Must be set before the assignment below only for readability of the case;
                       // what matters is that it is below 0x0103, the version hdMaster() writes.
                       master->version = 0x0102;
                       c.companion->masterMetadata = master;
                   },
                   {{1, &INCONSISTENT, "CreationDate inconsistent with MXF. NRT: '2016-01-25T01:00:00.500'. MXF: '2016-01-25T01:00:00.200'", 9},
                    {1, &INCONSISTENT, "AudioFormat missing when number of audio channels is 2", 0}}});

    all.push_back({"SubStream of a side file without its proxy",
                   head(10, 9, "09000010", "2016-01-25T10:00:00+09:00") + "<SubStream codec=\"LM-SubStream\"/>\n",
                   [](ClipCompanionCheck& c) { c.clipFileGiven = false; },
                   {{1, &MISSING, "Missing essence to validate against", 0},
                    {1, &MISSING, "SubStream described but no substream metadata supplied", 10}}});

    // A default-constructed proxy is enough, as its presence alone calls for a SubStream element.
    // The finding has no line because there is no element to point to.
    all.push_back({"proxy without SubStream", head(10, 9, "09000010", "2016-01-25T10:00:00+09:00"),
                   [](ClipCompanionCheck& c) { c.proxy = std::make_shared<truv::TRUVDefaultMetadata>(); },
                   {{1, &MISSING, "Missing essence to validate against", 0},
                    {2, &MISSING, "SubStream missing when sub stream supplied", 0}}});
    return all;
}

TEST(NonRealTimeMetaValidator, FindingsWithTheirLevelsIdsAndLines) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        auto check = companionCheck(c.body);
        if (c.setUp) c.setUp(*check);
        // Declared before the validator and so destroyed after it: the validator does not own its
        // handler and must not outlive it. A new sink for each case also keeps findings from
        // carrying over.
        test::RecordingSink sink;
        NonRealTimeMetaValidator validator;
        validator.setErrorHandler(&sink);
        validator.validate(*check);
        // Runs to the longer of the two lists, so that missing and surplus findings are both
        // named. With 9 expected and 8 reported, index 8 is shown as missing. As pairing is by
        // index, one surplus finding early on makes the later ones mismatch too; the first failure
        // is the one to look at.
        const std::size_t n = std::max(sink.findings.size(), c.findings.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (i >= sink.findings.size()) {
                ADD_FAILURE() << "missing: " << c.findings[i].text;
                continue;
            }
            const auto& got = sink.findings[i];
            if (i >= c.findings.size()) {
                ADD_FAILURE() << "extra: " << got.text;
                continue;
            }
            const Expected& want = c.findings[i];
            EXPECT_EQ(got.text, want.text);
            EXPECT_EQ(got.level, want.level) << want.text;
            EXPECT_EQ(got.id, *want.id) << want.text;
            EXPECT_EQ(got.line, want.line) << want.text;
        }
    }
}

// Brackets the stream around the findings, also when a rule throws.
class BracketSink : public test::RecordingSink {
public:
    void startStream() override { events.push_back("start"); }
    void endStream() override { events.push_back("end"); }
    // Compared as a whole list, so a bracket that is missing, doubled or in the wrong order fails
    // the test.
    std::vector<std::string> events;
};

TEST(NonRealTimeMetaValidator, StreamIsEndedWhenARuleThrowsAndNothingIsCalledWithoutHandler) {
    auto check = companionCheck(head(10, 9, "09000010", "2016-01-25T10:00:00+09:00"));
    // A stated kind without a clip record breaks a precondition of the validator, which is what
    // makes it throw after the stream has been started.
    check->companionKind = kCompanionMXF;  // and no record of the clip
    BracketSink sink;
    NonRealTimeMetaValidator validator;
    validator.setErrorHandler(&sink);
    // Written out instead of using EXPECT_THROW because the message is checked as well.
    // ADD_FAILURE does not return, so the checks of the stream still run if nothing is thrown.
    try {
        validator.validate(*check);
        ADD_FAILURE() << "no exception";
    } catch (const util::assertion_failure& failure) {
        EXPECT_STREQ(failure.what(), "assertion failure: MXF data to validate against");
    }
    EXPECT_EQ(sink.events, (std::vector<std::string>{"start", "end"}));
    EXPECT_NE(sink.m_locator, nullptr);

    // This document has no essence, which is a finding in the cases above, so the reporting path
    // is really taken while the handler is null.
    auto sound = companionCheck(head(10, 9, "09000010", "2016-01-25T10:00:00+09:00"));
    NonRealTimeMetaValidator quiet;
    EXPECT_NO_THROW(quiet.validate(*sound));
}

}  // namespace
}  // namespace lumbra

namespace lumbra {
namespace {

// The peer's reading of the sample (its .info.txt) written as the NRT of the clip.
TEST(NonRealTimeMetaValidator, ExternalSampleAgreesWithAnNrtOfThePeersReading) {
    VERIDANE_NEEDS_EXTERNAL_SAMPLES();
    // 22 frames are numbered 0 to 21, so the table ends at frame 21 with 10:00:00:21. At 25 frames
    // a second they fit into one second and no carry is needed.
    auto check = companionCheck(head(22, 21, "21000010", "2026-12-15T02:42:17.136Z",
                                     "060A2B340101010501010F20130000008869AAD1D1324EAF9C44942053A85D85") +
                                "<AudioFormat numOfChannel=\"8\">\n" + [] {
                                    // Built in a lambda called on the spot; tracks are numbered
                                    // from CH1, so the loop runs from 1 to 8 to match
                                    // numOfChannel.
                                    std::string ports;
                                    for (int i = 1; i <= 8; ++i)
                                        ports += "<AudioRecPort port=\"DIGITAL-KTX\" audioCodec=\"LPCM24\" trackDst=\"CH" +
                                                 std::to_string(i) + "\"/>\n";
                                    return ports;
                                }() + "</AudioFormat>\n");
    check->companionKind = kCompanionMXF;
    check->companion = readMxfCompanion(vdntest::externalSample("rdd9_mpeg2_422hl50_1080i25_8xmono24.mxf"), nullptr);
    // Fatal, as without the header most comparisons would have nothing to work on and an empty
    // list of findings would prove little.
    ASSERT_TRUE(check->companion->masterMetadata);
    // Has to come before the access to frames[21] below, which is out of range for a shorter clip.
    ASSERT_EQ(check->companion->frames.size(), 22u);
    ASSERT_TRUE(check->companion->frames[21].userTimecode);  // so the frame check compares every frame
    test::RecordingSink sink;
    NonRealTimeMetaValidator validator;
    validator.setErrorHandler(&sink);
    validator.validate(*check);
    for (const auto& finding : sink.findings) ADD_FAILURE() << finding.text;
}

}  // namespace
}  // namespace lumbra

namespace lumbra {
namespace {

// Without master metadata the rate comes from the table, reckoned in 64 bits: a sub-frame count
// whose rate does not fit the record is no rate, never a wrapped one.
TEST(NonRealTimeMetaValidator, FrameCheckEditRateFromTheTableNeverWraps) {
    // The rate is tcFps x subFrames, doubled for halfStep; drop frame multiplies it by 1000 over
    // 1001. So 30 x 2 x 2 gives 120000/1001. Both 30 x 80000 x 1000 and 30 x 40000000 x 2 come to
    // 2400000000, above the 32-bit maximum of 2147483647, and must give 0/1.
    const struct {
        std::uint32_t subFrames;
        bool halfStep, drop;
        std::int32_t numerator, denominator;
    } cases[] = {
        {1, false, false, 30, 1},         {1, false, true, 30000, 1001},    {2, true, true, 120000, 1001},
        {4000000, true, false, 240000000, 1}, {80000, false, true, 0, 1},   {40000000, true, false, 0, 1},
    };
    for (const auto& c : cases) {
        NonRealTimeMeta nrt;
        auto& table = nrt.LtcChangeTable.value;
        table.tcFps = 30;
        table.subFrames = c.subFrames;
        table.halfStep = c.halfStep;
        NonRealTimeMeta::ChangeEntry entry;
        // Drop frame is told by bit 0x40 of the frames byte, not by a field of the table, which is
        // why the table needs an entry at all. The bit lies outside the frame digits, so the time
        // stays 10:00:00 frame 0.
        entry.value = {static_cast<std::uint8_t>(c.drop ? 0x40 : 0), 0, 0, 0x10};
        table.LtcChange.push_back({entry, {}});
        // An empty clip has no master metadata, which forces the rate to be taken from the table.
        const truv::MXFRational rate = frameCheckEditRate(nrt, ClipMediaMetadata{});
        EXPECT_EQ(rate.numerator, c.numerator) << c.subFrames;
        EXPECT_EQ(rate.denominator, c.denominator) << c.subFrames;
    }
}

}  // namespace
}  // namespace lumbra
