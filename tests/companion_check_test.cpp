// Clip folders laid out as the formats lay them out, made at test time, through the public checker:
// the clip MXF with its NRT embedded (synthesised, real MPEG-2 frames), MEDIAPRO.XML, and proxies
// made by Debian's ffmpeg. A sound folder checks OK with no finding; each fault gives exactly its
// finding and the check goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>
#include "core/api/Veridane.h"
#include "core/api/message_ids.h"
#include "core/api/recording_callback_test_support.h"
#include "testing/boxwriter/box_writer.h"
#include "testing/boxwriter/movie_builder.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"
#include "testing/samples/temp_dir.h"
#include "testing/samples/tool_output.h"

namespace velk {
namespace veridane {
namespace {

using Args = std::vector<std::string>;

// The left side is taken by value and returned, so a shared constant such as kMp4Proxy stays as it
// is when a test adds an output path to it.
Args operator+(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Literals elsewhere follow this count and must change with it: the closing LtcChange at frame 49,
// dur="50" in the media profile, "-frames:v 50" for the proxies and "50 frames differ in all" in
// the expected mismatch.
constexpr int kFrames = 50;  // two seconds: no shortness finding

// Writes a whole file, first making the folders above it. An existing file is replaced, which is
// how the tests swap a MEDIAPRO.XML that make() has already written. The temporary stream closes
// at the end of its statement, so the text is on disk when this returns.
void write(const std::string& path, const std::string& text) {
    // The search starts at 1 to pass over the root slash. For "/tmp/a/Clip/C0001.MXF" it makes
    // /tmp, /tmp/a and /tmp/a/Clip, never the file name itself. The result of mkdir is ignored
    // because most of these folders are there already.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    std::ofstream(path, std::ios::binary) << text;
}

// The arguments must begin with the lavfi source, because the inserted prefix ends in "-i", and
// must end with the output path, which the exception names. A failed run throws, so no case goes
// on to check a clip whose proxy was never made.
void ffmpeg(Args argv) {
    const std::string what = argv.back();
    argv.insert(argv.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i"});
    if (mxfsynth::runProgram(argv) != 0) throw std::runtime_error("ffmpeg failed making " + what);
}

// The parts of the NRT a case changes; the rest is what the synthesised clip is.
struct Nrt {
    std::string bodyUmidTables;  // empty: the clip's own UMID from frame 0
    std::string subStream;       // a SubStream element, or none
    std::string videoFrameExtra;
    std::string doctype;
    std::string extra;
    // With the default, substr(0, npos) keeps the whole text.
    std::size_t cutAt = std::string::npos;  // the text ends after this many bytes
    std::string ltcTable = "tcFps=\"25\" halfStep=\"false\"";  // the LtcChangeTable's attributes
};

std::string nrtText(const Nrt& nrt, const std::string& umid) {
    std::string ports;
    for (int i = 1; i <= 8; ++i)
        ports += "<AudioRecPort port=\"DIGITAL-KTX\" audioCodec=\"LPCM24\" trackDst=\"CH" + std::to_string(i) + "\"/>\n";
    // One change at frame 0 holds for the whole clip, so the default table agrees with every frame
    // and gives no finding.
    const std::string bodyUmids = !nrt.bodyUmidTables.empty()
                                      ? nrt.bodyUmidTables
                                      : "<BodyUmidBasicChangeTable><BodyUmidBasicChange frameCount=\"0\" value=\"" +
                                            umid + "\" status=\"start\"/></BodyUmidBasicChangeTable>\n";
    // The timecodes are written with the frames first: "00000010" is 10:00:00:00, and frame 49 at
    // 25 a second is 1 second and 24 frames on, hence "24010010". A doctype takes a line of its
    // own after the declaration, so the later lines then count one higher.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + nrt.doctype +
           "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10\" "
           "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.10\" lastUpdate=\"2026-01-01T00:00:00Z\">\n"
           "<TargetMaterial umidRef=\"" + umid + "\"/>\n"
           "<Duration value=\"" + std::to_string(kFrames) + "\"/>\n"
           "<LtcChangeTable " + nrt.ltcTable + ">\n"
           "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n"
           "<LtcChange frameCount=\"49\" value=\"24010010\" status=\"end\"/>\n"
           "</LtcChangeTable>\n"
           "<CreationDate value=\"2026-01-01T00:00:00Z\"/>\n" + bodyUmids +
           "<VideoFormat>\n<VideoRecPort port=\"DIGITAL-COMPONENT\"/>\n"
           "<VideoFrame videoCodec=\"MPEG2HD50CBR_1920_1080_422P@HL\" formatFps=\"50i\"" + nrt.videoFrameExtra + "/>\n"
           "<VideoLayout pixel=\"1920\" numOfVerticalLine=\"1080\" aspectRatio=\"16:9\"/>\n</VideoFormat>\n"
           "<AudioFormat numOfChannel=\"8\">\n" + ports + "</AudioFormat>\n" + nrt.subStream + nrt.extra +
           "</NonRealTimeMeta>\n";
}

// Encoded once for the process and shared by every clip. It has to be static because writeClip
// hands its address to the preset options.
const mxfsynth::ElementaryStream& essence() {
    static const mxfsynth::ElementaryStream stream = [] {
        const TempDir dir("veridane_companion_es");
        const auto source = mxfsynth::makeEssence(mxfsynth::EssenceKind::Mpeg2LongGop1080i25, 25, dir.path);
        mxfsynth::ElementaryStream out;
        // The encoded frames are repeated until there are kFrames of them: from a source of 25,
        // frame 25 is frame 0 again and frame 49 is frame 24.
        for (int i = 0; i < kFrames; ++i) out.frames.push_back(source.frames[i % source.frames.size()]);
        return out;
    }();
    return stream;
}

// A clip whose NRT is carried in the text-based DM track (or, dark, as a KLV of its own).
std::string writeClip(const std::string& path, const Nrt& nrt, bool dark = false, std::string* written = nullptr) {
    mxfsynth::PresetOptions options;
    options.frames = kFrames;
    options.systemItem = true;
    options.essence = &essence();
    std::string text;
    // The real text needs the clip's UMID, which is known only once the preset has a clip model.
    // The blank stands in until editClip puts the text in its place. A dark clip asks for no text
    // track, and its text goes into a KLV further down.
    if (!dark) options.nrtXml = " ";
    // The callback fills `text` by reference while the preset is made, so `text` may be read only
    // after makePreset has returned.
    options.editClip = [&](mxfsynth::ClipModel& clip) {
        text = nrtText(nrt, mxfsynth::umidHex(clip.materialPackageUID)).substr(0, nrt.cutAt);
        if (clip.textDM) clip.textDM->xml = text;
    };
    mxfsynth::FileDescription d = mxfsynth::makePreset(mxfsynth::PresetId::Mpeg2HD_1080i25, options);
    // The formats put the text-based framework and its text last in the header metadata.
    std::stable_partition(d.headerSets.begin(), d.headerSets.end(), [](const mxfsynth::MetadataSet& set) {
        // Sets for which this is true move to the front. The stable form keeps the order within
        // both groups, so nothing but the two text sets changes place.
        return set.name != "TextBasedDMFramework" && set.name != "UTF8TextBasedSet";
    });
    // The builder's defect list is the way to put in a KLV that the preset does not know. It is
    // tied to the ContentStorage set and carries the same text, cut or not, that the DM track
    // would have held.
    if (dark) {
        mxfsynth::Defect klv;
        klv.kind = mxfsynth::DefectKind::DarkKlv;
        klv.target = mxfsynth::TargetKind::Set;
        klv.setName = "ContentStorage";
        klv.darkKey = mxfsynth::ulFromHex("060e2b34010101010e067f0315017f00");
        klv.value = mxfsynth::Bytes(text.begin(), text.end());
        d.defects.push_back(klv);
        // The extra KLV takes room in each copy of the header metadata, so each partition that has
        // one gets more padding: the text's own size, and 64 bytes that amply cover a 16-byte key
        // and the length field.
        for (auto& partition : d.partitions)
            if (partition.headerMetadata) partition.headerPadding += static_cast<std::uint32_t>(text.size()) + 64;
    }
    const mxfsynth::Bytes bytes = mxfsynth::build(d).bytes;
    write(path, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Hands back the text exactly as embedded, UMID and cut included, so that make() can put the
    // same NRT into a proxy.
    if (written) *written = text;
    return path;
}

// The Material entry must name the clip where Folder::clip() puts it. The Proxy type reads MXF for
// an MP4 as well, and the sound MP4 folder is expected to check OK with it.
std::string mediaProfile(const std::string& proxyUri) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<MediaProfile xmlns=\"urn:schemas-lumbraMedia:mediaProfile\" createdAt=\"2026-01-01T00:00:00Z\" "
           "version=\"2.30\">\n<Properties><System systemId=\"0123\" systemKind=\"QORVA\" masterVersion=\"1.0\"/>"
           "</Properties>\n<Contents>\n<Material uri=\"./Clip/C0001.MXF\" type=\"MXF\" fps=\"50i\" dur=\"50\">\n"
           "<Proxy uri=\"" + proxyUri + "\" type=\"MXF\"/>\n</Material>\n</Contents>\n</MediaProfile>\n";
}

// The minimum and maximum rate equal the target, so the stream declares the 17.5 Mbit/s that the
// codec word in kMxfSubStream names. One thread and the bitexact flags keep the output the same
// from run to run.
const Args kMxfProxy = {"testsrc2=size=1920x1080:rate=25", "-frames:v", "50", "-c:v", "mpeg2video", "-pix_fmt",
                        "yuv420p", "-b:v", "17.5M", "-minrate", "17.5M", "-maxrate", "17.5M", "-bufsize", "9000000",
                        "-g", "12", "-bf", "2", "-threads", "1", "-flags:v", "+bitexact", "-fflags", "+bitexact",
                        "-f", "mxf"};
// The brand matters: without "-brand TESK" the check cannot name the proxy's codec, which is what
// the case "mp4 proxy of another brand" relies on.
const Args kMp4Proxy = {"testsrc2=size=1280x720:rate=25", "-frames:v", "50", "-c:v", "libx264", "-profile:v", "high",
                        "-pix_fmt", "yuv420p", "-threads", "1", "-flags:v", "+bitexact", "-fflags", "+bitexact",
                        "-brand", "TESK", "-f", "mp4"};

// Each case makes its own, so no file of one case is seen by the next. It must live until the
// expected lines are built, since many of them quote its path.
struct Folder {
    TempDir dir{"veridane_companion"};
    std::string clip() const { return dir.path + "/Clip/C0001.MXF"; }
    std::string at(const std::string& relative) const { return dir.path + "/" + relative; }
};

// A folder with the clip, its media profile naming `proxy` (when given) and that proxy.
struct Layout {
    Nrt nrt;
    std::string proxy;     // below the folder, e.g. "Sub/C0001S01.MXF"; empty: no media profile
    Args proxyMaker;       // ffmpeg arguments after "-f lavfi -i"; empty: the proxy is not made
    bool dark = false;     // the NRT as a dark KLV of the header metadata
    bool nrtInProxy = false;  // the made movie proxy carries the clip's NRT in a file-level meta box
    std::string proxyLtcTable;  // and there, when given, these LtcChangeTable attributes
};

// Works in stages, each needing the one before: the clip, whose NRT text is kept, then the media
// profile, then the proxy, then the NRT inside the proxy. An empty `proxy` stops after the clip,
// and an empty `proxyMaker` leaves a profile that names a file which is not there.
void make(const Folder& f, const Layout& layout) {
    std::string nrt;
    writeClip(f.clip(), layout.nrt, layout.dark, &nrt);
    if (layout.proxy.empty()) return;
    // The slash goes in front of whatever the layout gives, so "../C0001S01.MXF" becomes
    // "/../C0001S01.MXF", the form the refusal quotes.
    write(f.at("MEDIAPRO.XML"), mediaProfile("/" + layout.proxy));
    if (layout.proxyMaker.empty()) return;
    ::mkdir(f.at("Sub").c_str(), 0700);
    // ffmpeg makes no folders, unlike write(), so Sub has to exist before it runs.
    ffmpeg(layout.proxyMaker + Args{f.at(layout.proxy)});
    if (!layout.nrtInProxy) return;
    // The clip's table is looked up by the exact text nrtText produced. If the two spellings drift
    // apart, find gives npos and replace throws instead of leaving the proxy with the clip's table
    // unnoticed.
    if (!layout.proxyLtcTable.empty()) {
        const std::string clipTable = "<LtcChangeTable " + layout.nrt.ltcTable + ">";
        nrt.replace(nrt.find(clipTable), clipTable.size(), "<LtcChangeTable " + layout.proxyLtcTable + ">");
    }
    // The box is appended after everything ffmpeg wrote. No earlier byte moves, so the sample
    // offsets held in the movie box stay right.
    const boxwriter::Bytes meta = boxwriter::write({boxwriter::metaWithXml(nrt)}).bytes;
    std::ofstream(f.at(layout.proxy), std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(meta.data()), static_cast<std::streamsize>(meta.size()));
}

// Describes the synthesised preset and opens every expected list, also those with errors: level 4
// is OK, and the identifier is nil because no finding caused the line.
const std::string kSummary = "result 4 00000000-0000-0000-0000-000000000000 1920x1080 4:2:2 MPEG2HD 50i LPCM 8ch "
                             "SegmentedBody";

// The summary line an error line of the companion check comes with, once per text (the result
// names the identifier of the first finding that gave it); empty: none.
std::string summaryOf(const std::string& line, std::vector<std::string>& given) {
    // Warnings and INFO lines bring no summary, which is why a clip with nothing but warnings
    // keeps level 4.
    if (line.rfind("ERROR: ", 0) != 0 && line.rfind("FATAL: ", 0) != 0) return {};
    // Both prefixes are 7 characters long, and the name runs to the next space. In "ERROR:
    // E_XML_SCHEMA  @ 26" that space is at 19, so 12 characters are taken: "E_XML_SCHEMA".
    const std::string name = line.substr(7, line.find(' ', 7) - 7);
    const char* const nrt = "The clip's non-real-time metadata disagrees with the clip";
    const char* const unreadable = "A companion file of the clip cannot be read";
    // Each finding's name leads to its own identifier and to one of two texts. A finding that a
    // new test expects needs an entry here, or the lookup below reports a test failure.
    static const std::map<std::string, std::pair<util::uuid, const char*>> kinds = {
        {"E_XMLVALIDATOR_NRT_INCONSISTENT", {E_XMLVALIDATOR_NRT_INCONSISTENT, nrt}},
        {"E_XMLVALIDATOR_NRT_MISSING", {E_XMLVALIDATOR_NRT_MISSING, nrt}},
        {"E_XMLVALIDATOR_NRT_INVALID", {E_XMLVALIDATOR_NRT_INVALID, nrt}},
        {"E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY", {E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY, nrt}},
        {"E_XML_SCHEMA", {E_XML_SCHEMA, nrt}},
        {"E_XML_PARSER", {E_XML_PARSER, nrt}},
        {"E_XMLVALIDATOR_FILE_READ", {E_XMLVALIDATOR_FILE_READ, unreadable}},
        {"E_XMLVALIDATOR_MEDIAPRO_REFERRAL_INTEGRITY", {E_XMLVALIDATOR_MEDIAPRO_REFERRAL_INTEGRITY, unreadable}},
    };
    const auto kind = kinds.find(name);
    if (kind == kinds.end()) ADD_FAILURE() << "no summary known for " << line;
    // Compared by text, not by identifier. A REFERRAL_INTEGRITY error followed by an NRT_INVALID
    // one therefore gives a single summary, with the identifier of the first.
    if (kind == kinds.end() || std::find(given.begin(), given.end(), kind->second.second) != given.end()) return {};
    given.push_back(kind->second.second);
    return "result 3 " + util::toString(kind->second.first) + " " + kind->second.second;
}

// What a caller sees of a clip whose embedded NRT is checked: the format line, the steps, the
// companion check's `lines` (each error with its summary before it), the end.
std::vector<std::string> checkedNrt(const std::vector<std::string>& lines, bool schemaValid = true,
                                    const std::string& summary = kSummary) {
    // The lists are compared whole and in order, so a finding too many, one missing or one out of
    // place fails the test. That is also how a test shows that the steps after a finding still
    // ran.
    std::vector<std::string> events = {summary, "message INFO: Validating sequential read",
                                       "message INFO: Validating index tables",
                                       "message INFO: Validating embedded NRT metadata"};
    // An NRT that fails its schema, or cannot be parsed at all, never brings this line.
    if (schemaValid) events.push_back("message INFO: XSD Validation successful");
    std::vector<std::string> given;
    for (const auto& line : lines) {
        // The summary comes before the message that caused it. `given` starts empty for every
        // check, so each text appears once per clip.
        const std::string summaryLine = summaryOf(line, given);
        if (!summaryLine.empty()) events.push_back(summaryLine);
        events.push_back("message " + line);
    }
    events.push_back("message INFO: Validation complete");
    return events;
}

std::vector<std::string> withNrt(const std::vector<std::string>& lines, const std::string& summary = kSummary) {
    return checkedNrt(lines, true, summary);
}

// The level a whole check returns, and the steady lines it sent.
struct Checked {
    // Not a level that any case here expects, so it cannot pass for a finished check.
    int level = -1;
    std::vector<std::string> events;
};

// Used in place of checkedEvents where the returned level matters too. The callback is declared
// before the checker and so outlives it, which keeps the pointer given to setCallback good until
// the checker is gone.
Checked checked(const std::string& path) {
    RecordingCallback callback;
    // The checker comes from a factory function and must go back through its partner, so the
    // unique_ptr carries that function as its deleter.
    std::unique_ptr<Veridane, void (*)(Veridane*)> checker(createVelkVeridane(), destroyVelkVeridane);
    checker->setCallback(&callback);
    // The expected lines are English text, so the language is set and not left to a default.
    checker->setLanguage("en");
    CheckOptions options{7, 3, 0};
    Checked result;
    result.level = checker->check(path.c_str(), &options);
    result.events = callback.steadyEvents();
    return result;
}

// The sine source is a second input, and it has no end of its own. "-frames:v" limits only the
// video, so "-t 2" is what stops the sound, at the clip's two seconds.
const Args kMp4ProxyWithAc3 = {"testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=48000",
                               "-frames:v", "50", "-t", "2", "-c:v", "libx264", "-profile:v", "high", "-pix_fmt",
                               "yuv420p", "-c:a", "ac3", "-threads", "1", "-flags:v", "+bitexact", "-fflags",
                               "+bitexact", "-brand", "TESK", "-f", "mp4"};

// Takes out the first match and the value after it, so the option must be one that has a value.
// Erasing makes the iterator stale, hence the break straight after. An option that is not there
// leaves the list unchanged.
Args without(Args args, const std::string& option) {
    for (auto it = args.begin(); it != args.end(); ++it)
        if (*it == option) {
            args.erase(it, it + 2);
            break;
        }
    return args;
}

// Changes every argument equal to `from`, not just the first. For "17.5M" that covers the target,
// minimum and maximum rate together, which keeps the rate constant at the new value.
Args replaced(Args args, const std::string& from, const std::string& to) {
    for (auto& a : args)
        if (a == from) a = to;
    return args;
}

// Describes what kMxfProxy makes: 1920x1080 at 25 progressive frames, 17.5 Mbit/s, one video
// channel. Change the two together.
const std::string kMxfSubStream = "<SubStream codec=\"MPEG2HD17.5_1920_1080_MP@HL\" formatFps=\"25p\" numOfVideoCh=\"1\"/>\n";

// A body-UMID table of another clip, and what the check says of it against the synthesised clip.
const std::string kNrtBodyUmid = "06.0A.2B.34.01.01.01.05.01.01.0D.43.13.00.00.00.C6.A5.B2.D0.A1.B2.11.E2.A2.D4.08.00."
                                 "27.45.31.C1";
// The UMID the preset gives its clip, in the dotted form the findings print. It is a literal, so
// the tests depend on the preset giving the same UMID each time.
const std::string kClipBodyUmid = "06.0A.2B.34.01.01.01.05.01.01.0D.20.13.00.00.00.65.41.27.54.21.05.63.90.ED.C9.AF.DC."
                                  "A9.8D.EB.18";
// The same 32 bytes as kNrtBodyUmid, written without dots as the NRT has them.
const std::string kOtherBodyUmidTable =
    "<BodyUmidBasicChangeTable><BodyUmidBasicChange frameCount=\"0\" value=\"060A2B340101010501010D4313000000"
    "C6A5B2D0A1B211E2A2D40800274531C1\" status=\"start\"/></BodyUmidBasicChangeTable>\n";
const std::string kBodyUmidMismatch = "ERROR: E_XMLVALIDATOR_NRT_INCONSISTENT  @ 0, BodyUmidChangeTables frame: 0 "
                                      "inconsistent with MXF. NRT: '" + kNrtBodyUmid + "'. MXF: '" + kClipBodyUmid +
                                      "' - 50 frames differ in all";

// Each byte brings its own leading dot, so the result can be added straight to a dotted UMID:
// zeros(2) is ".00.00".
std::string zeros(int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += ".00";
    return text;
}

TEST(CompanionCheck, SoundClipFoldersCheckOkWithoutAFinding) {
    if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Layout mxf;
    mxf.nrt.subStream = kMxfSubStream;
    mxf.proxy = "Sub/C0001S01.MXF";
    mxf.proxyMaker = kMxfProxy;
    Layout mp4;
    mp4.nrt.subStream = "<SubStream codec=\"AVC_Proxy_1280_720_HP@L31\" formatFps=\"25p\" numOfVideoCh=\"1\"/>\n";
    mp4.proxy = "Sub/C0001S01.MP4";
    mp4.proxyMaker = kMp4Proxy;
    for (const Layout* layout : {&mxf, &mp4}) {
        SCOPED_TRACE(layout->proxy);
        const Folder f;
        make(f, *layout);
        const Checked result = checked(f.clip());
        EXPECT_EQ(result.level, 4);
        // No finding at all, but the summary and every INFO step are still compared, so a step
        // that was silently left out would fail here.
        EXPECT_EQ(result.events, withNrt({}));
    }
}


// What the check cannot name in a proxy or in the NRT is a warning about that file with the value,
// and the comparisons after it still run (numOfVideoCh="2" shows they do).
TEST(CompanionCheck, ValuesTheCheckCannotNameAreWarningsAndTheCheckGoesOn) {
    if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // The "2" is wrong on purpose, as the proxies hold one video channel. Each case with a proxy
    // must therefore end in the videoCh error, which can appear only if the comparison went on
    // past the warning.
    const auto subStream = [](const std::string& attributes) {
        return "<SubStream " + attributes + " numOfVideoCh=\"2\"/>\n";
    };
    const std::string videoCh = "ERROR: E_XMLVALIDATOR_NRT_INCONSISTENT  @ 26, SubStream numOfVideoCh inconsistent with "
                                "Sub Stream. NRT: '2'. Sub Stream: '1'";
    const std::string cannot = "WARN: E_XMLVALIDATOR_UNSUPPORTED  @ ";
    struct Case {
        const char* name;
        Layout layout;
        std::vector<std::string> lines;
    };
    std::vector<Case> cases;
    {
        Case c{"mp4 proxy of another brand",
               {},
               {cannot + "26, SubStream codec not compared - 'C0001S01.MP4' holds a value this check cannot name: "
                         "essence format 0xFFFF, bit rate 0, profile and level 0x0000",
                videoCh}};
        c.layout.nrt.subStream = subStream("codec=\"AVC_Proxy_1280_720_HP@L31\"");
        c.layout.proxy = "Sub/C0001S01.MP4";
        // Leaves out "-brand" and "TESK", so ffmpeg writes its usual brand.
        c.layout.proxyMaker = without(kMp4Proxy, "-brand");
        cases.push_back(c);
    }
    {
        Case c{"mpeg-2 proxy outside the rate table",
               {},
               {cannot + "26, SubStream codec not compared - 'C0001S01.MXF' holds a value this check cannot name: "
                         "essence format 0x0003, bit rate 10000000, profile and level 0x0044",
                videoCh}};
        c.layout.nrt.subStream = subStream("codec=\"MPEG2HD17.5_1920_1080_MP@HL\"");
        c.layout.proxy = "Sub/C0001S01.MXF";
        // The proxy becomes a constant 10 Mbit/s, the 10000000 in the expected line, while the NRT
        // still says 17.5.
        c.layout.proxyMaker = replaced(kMxfProxy, "17.5M", "10M");
        cases.push_back(c);
    }
    {
        Case c{"ac-3 in the proxy",
               {},
               {cannot + "26, SubStream audioCodec not compared - 'C0001S01.MP4' holds a value this check cannot "
                         "name: essence format 0x0006, 0 bits",
                videoCh}};
        // The NRT names AAC-LC so that there is an audio codec to compare; the AC-3 in the proxy
        // is the value that cannot be named.
        c.layout.nrt.subStream = subStream("codec=\"AVC_Proxy_1280_720_HP@L31\" audioCodec=\"AAC-LC\"");
        c.layout.proxy = "Sub/C0001S01.MP4";
        c.layout.proxyMaker = kMp4ProxyWithAc3;
        cases.push_back(c);
    }
    {
        Case c{"codec word outside the naming tables",
               {},
               {cannot + "26, SubStream codec not compared - 'C0001M01.XML' holds a value this check cannot name: "
                         "'LM_Proxy_Video'",
                videoCh}};
        // Here the odd value stands in the NRT and not in the proxy, so the warning names
        // C0001M01.XML.
        c.layout.nrt.subStream = subStream("codec=\"LM_Proxy_Video\"");
        c.layout.proxy = "Sub/C0001S01.MXF";
        c.layout.proxyMaker = kMxfProxy;
        cases.push_back(c);
    }
    {
        Case c{"fifty-digit avgRate",
               {},
               {cannot + "13, VideoFrame avgRate not compared - 'C0001M01.XML' holds a value this check cannot name: '" +
                std::string(50, '9') +
                "Mbps'"}};
        // The leading space is needed because nrtText adds this directly after the formatFps
        // attribute. The case has no proxy, so no videoCh error follows.
        c.layout.nrt.videoFrameExtra = " avgRate=\"" + std::string(50, '9') + "Mbps\"";
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder f;
        make(f, c.layout);
        EXPECT_EQ(checkedEvents(f.clip()), withNrt(c.lines));
    }
}

// Body-UMID when-parts the check cannot reckon with: unit-rate code 5, and a day past MJD 999999.
TEST(CompanionCheck, BodyUmidValuesTheCheckCannotNameAreWarnings) {
    const auto tables = [](const std::string& when) {
        // An extended UMID is the 32 basic bytes, 8 for when, 12 for where and 12 for who. The
        // basic part belongs to another clip, so each frame that can be compared differs, and only
        // the `when` value decides how many can.
        return kOtherBodyUmidTable +
               "<BodyUmidWhenChangeTable><BodyUmidWhenChange frameCount=\"0\" value=\"" + when +
               "\" status=\"increment\"/></BodyUmidWhenChangeTable>\n"
               "<BodyUmidWhereChangeTable><BodyUmidWhereChange frameCount=\"0\" value=\"000000000000000000000000\" "
               "status=\"start\"/></BodyUmidWhereChangeTable>\n"
               "<BodyUmidWhoChangeTable><BodyUmidWhoChange frameCount=\"0\" value=\"000000000000000000000000\" "
               "status=\"start\"/></BodyUmidWhoChangeTable>\n";
    };
    const std::string cannot = "WARN: E_XMLVALIDATOR_UNSUPPORTED  @ 0, BodyUmidChangeTables not compared - "
                               "'C0001M01.XML' holds a value this check cannot name: ";
    // 2159990 units at 25 a second: midnight falls at frame 10.
    const struct {
        const char* name;
        std::string when;
        // The second case counts 10 frames and not 50. A day at 25 units a second has 86400 x 25 =
        // 2160000 units, so 2159990 leaves frames 0 to 9 before midnight; from frame 10 on, the
        // day can no longer be named and nothing is compared. The zeros(24) are the 12 where and
        // 12 who bytes.
        std::vector<std::string> lines;
    } cases[] = {
        {"unit-rate code 5",
         "05000000000000A0",
         {cannot + "unit rate code 5"}},
        // The clip's frames carry basic UMIDs: the ten frames before midnight differ, as they do.
        {"past MJD 999999",
         "845D3D0899999980",
         {cannot + "Modified Julian Date day 1000000",
          "ERROR: E_XMLVALIDATOR_NRT_INCONSISTENT  @ 0, BodyUmidChangeTables frame: 0 inconsistent with MXF. NRT: '" +
              kNrtBodyUmid + ".84.5D.3D.08.99.99.99.80" + zeros(24) + "'. MXF: '" + kClipBodyUmid +
              "' - 10 frames differ in all"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder f;
        Layout layout;
        layout.nrt.bodyUmidTables = tables(c.when);
        make(f, layout);
        EXPECT_EQ(checkedEvents(f.clip()), withNrt(c.lines));
    }
}

// A relative clip path is made absolute where the check starts: the sound folder checks OK.
TEST(CompanionCheck, RelativeClipPathChecksLikeAnAbsoluteOne) {
    if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const Folder f;
    Layout layout;
    layout.nrt.subStream = kMxfSubStream;
    layout.proxy = "Sub/C0001S01.MXF";
    layout.proxyMaker = kMxfProxy;
    make(f, layout);
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    // The working directory belongs to the whole process, so nothing but the check runs between
    // the two chdir calls. Going back comes before the comparison, and before the folder that was
    // the current one is removed.
    ASSERT_EQ(::chdir(f.at("Clip").c_str()), 0);
    const auto events = checkedEvents("C0001.MXF");
    ASSERT_EQ(::chdir(here), 0);
    EXPECT_EQ(events, withNrt({}));
}

// Every frame's body UMID differs: one line, the first frame and the count.
TEST(CompanionCheck, BodyUmidMismatchGivesTheFirstFrameAndTheCount) {
    const Folder f;
    Layout layout;
    layout.nrt.bodyUmidTables = kOtherBodyUmidTable;
    make(f, layout);
    // The table's single change at frame 0 stays in force to the end, so all 50 frames differ from
    // the clip.
    EXPECT_EQ(checkedEvents(f.clip()), withNrt({kBodyUmidMismatch}));
}

// A media profile above the side-file bound is refused unread, with a warning naming it.
TEST(CompanionCheck, OversizedMediaProfileIsRefusedBeforeParsing) {
    const Folder f;
    Layout layout;
    layout.nrt.subStream = kMxfSubStream;
    // Names a proxy that is never made. No finding about the missing file follows, because the
    // profile naming it is not read.
    layout.proxy = "Sub/C0001S01.MXF";
    make(f, layout);
    std::string profile = mediaProfile("/Sub/C0001S01.MXF");
    // The 16777216 dashes lose two and gain an "x", and the comment marks add 7, so 16777222 bytes
    // are inserted. With the profile's own 396 that makes the 16777618 in the warning. Such a run
    // of dashes is not allowed in an XML comment, so a parser would have given a different
    // finding.
    profile.insert(profile.find("<Properties>"), "<!--" + std::string(16 * 1024 * 1024, '-').replace(0, 2, "x") + "-->");
    write(f.at("MEDIAPRO.XML"), profile);
    EXPECT_EQ(checkedEvents(f.clip()),
              withNrt({"WARN: E_XMLVALIDATOR_NRT_MISSING  Could not read MediaPro '" + f.at("MEDIAPRO.XML") +
                       "' - side file 'MEDIAPRO.XML' refused - 16777618 bytes, more than the 16777216 a side file "
                       "may have"}));
}

// A media profile that cannot be read or fails its schema: one warning naming the file and why,
// the entity it refers to when that is why.
TEST(CompanionCheck, UnreadableMediaProfileIsOneWarning) {
    const struct {
        const char* name;
        std::string text;
        std::string reason;
    } cases[] = {
        {"not XML", "<MediaProfile", "cannot parse XML file: 'MEDIAPRO.XML'"},
        {"invalid",
         "<?xml version=\"1.0\"?>\n<MediaProfile xmlns=\"urn:schemas-lumbraMedia:mediaProfile\" version=\"2.30\"/>\n",
         "XSD Validation failed 'MediaProfileV230.xsd'"},
        {"an entity", [] {
             std::string text = mediaProfile("/Sub/C0001S01.MXF");
             // A doctype has to stand between the XML declaration and the root element.
             text.insert(text.find("<MediaProfile"), "<!DOCTYPE MediaProfile [<!ENTITY who \"Camera 1\">]>\n");
             // insert returns a reference to the local string, but the lambda's deduced return
             // type is a plain string, so a copy leaves it.
             return text.insert(text.find("</Properties>"), "<!-- -->&who;");
         }(),
         "'MEDIAPRO.XML' uses the entity reference '&who;', which is not expanded: the document cannot be checked "
         "against MediaProfileV230.xsd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder f;
        Layout layout;
        layout.nrt.subStream = kMxfSubStream;
        // The layout names no proxy, so make() writes no media profile and the one written next is
        // the only one the check finds.
        make(f, layout);
        write(f.at("MEDIAPRO.XML"), c.text);
        EXPECT_EQ(checkedEvents(f.clip()), withNrt({"WARN: E_XMLVALIDATOR_NRT_MISSING  Could not read MediaPro '" +
                                                     f.at("MEDIAPRO.XML") + "' - " + c.reason}));
    }
}

// Every error of the companion check leaves the clip at Warning with the summary of what it
// concerns, the NRT or a companion file that cannot be read; its lines stay as they are. A media
// profile that cannot be read is a warning, and a warning leaves the clip OK.
TEST(CompanionCheck, ErrorsLeaveTheClipAtWarningWithTheirSummary) {
    struct Case {
        const char* name;
        Layout layout;
        std::function<void(const Folder&)> damage;  // after the folder is made
        int level;
        // A function of the folder and not a fixed list, because some findings quote full paths,
        // and those are known only once the folder exists.
        std::function<std::vector<std::string>(const Folder&)> events;
    };
    const auto nothing = [](const Folder&) {};
    std::vector<Case> cases;
    {
        Case c{"schema-invalid NRT", {}, nothing, 3, [](const Folder&) {
                   const std::string ns = "{urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10}";
                   std::string expected;
                   // The elements the schema would still accept after AudioFormat, in the order
                   // its message lists them. SubStream is among them because this NRT has none.
                   for (const char* name : {"SubStream", "Device", "Camera", "Lens", "Creator", "Title", "Description",
                                            "RecordingMode", "AcquisitionRecord"})
                       expected += ", " + ns + name;
                   return checkedNrt({"ERROR: E_XML_SCHEMA  @ 26, Element '" + ns +
                                      "Unknown': This element is not expected. Expected is one of ( ##other" + ns +
                                      "*" + expected + " )."},
                                     false);
               }};
        c.layout.nrt.extra = "<Unknown/>\n";
        cases.push_back(c);
    }
    {
        Case c{"entity in the NRT", {}, nothing, 3, [](const Folder&) {
                   return checkedNrt({"ERROR: E_XML_SCHEMA  @ 27, 'C0001M01.XML' uses the entity reference '&who;', "
                                      "which is not expanded: the document cannot be checked against "
                                      "NonRealTimeMetaV210.xsd"},
                                     false);
               }};
        c.layout.nrt.doctype = "<!DOCTYPE NonRealTimeMeta [<!ENTITY who \"Camera 1\">]>\n";
        // The doctype line pushes the content down by one, so the finding is at 27 where the other
        // cases have 26.
        c.layout.nrt.extra = "<Description>&who;</Description>\n";
        cases.push_back(c);
    }
    {
        Case c{"missing proxy", {}, nothing, 3, [](const Folder& f) {
                   return withNrt({"ERROR: E_XMLVALIDATOR_FILE_READ  cannot read proxy file '" +
                                   f.at("Sub/C0001S01.MP4") + "' - file not found"});
               }};
        c.layout.nrt.subStream = "<SubStream codec=\"AVC_Proxy_1280_720_HP@L31\"/>\n";
        // With no proxyMaker the profile points at a file that does not exist.
        c.layout.proxy = "Sub/C0001S01.MP4";
        cases.push_back(c);
    }
    {
        Case c{"proxy outside the medium", {}, nothing, 3, [](const Folder&) {
                   return withNrt({"ERROR: E_XMLVALIDATOR_MEDIAPRO_REFERRAL_INTEGRITY  Proxy file '/../C0001S01.MXF' "
                                   "refused - outside the medium"});
               }};
        c.layout.nrt.subStream = kMxfSubStream;
        c.layout.proxy = "../C0001S01.MXF";
        cases.push_back(c);
    }
    {
        Case c{"unreadable media profile",
               {},
               [](const Folder& f) { write(f.at("MEDIAPRO.XML"), "<MediaProfile"); },
               4,
               [](const Folder& f) {
                   return withNrt({"WARN: E_XMLVALIDATOR_NRT_MISSING  Could not read MediaPro '" + f.at("MEDIAPRO.XML") +
                                   "' - cannot parse XML file: 'MEDIAPRO.XML'"});
               }};
        c.layout.nrt.subStream = kMxfSubStream;
        c.layout.proxy = "Sub/C0001S01.MXF";
        cases.push_back(c);
    }
    // An NRT that is not well-formed, or not UTF-8: the parser's fatal finding ends the NRT step
    // and nothing else.
    {
        Case c{"cut NRT", {}, nothing, 3, [](const Folder&) {
                   return checkedNrt({"FATAL: E_XML_PARSER  @ 4, Couldn't find end of Start Tag Duration line 4"},
                                     false);
               }};
        c.layout.nrt.cutAt = 300;
        cases.push_back(c);
    }
    {
        Case c{"Latin-1 NRT", {}, nothing, 3, [](const Folder&) {
                   return checkedNrt(
                       {"FATAL: E_XML_PARSER  @ 26, Input is not proper UTF-8, indicate encoding !\nBytes: 0xE9 0x3C "
                        "0x2F 0x44"},
                       false);
               }};
        // The text is declared UTF-8, where 0xE9 must be followed by continuation bytes. It is
        // followed by "</D" instead, which gives the bytes 0xE9 0x3C 0x2F 0x44 in the finding.
        c.layout.nrt.extra = "<Description>Caf\xe9</Description>\n";
        cases.push_back(c);
    }
    // A proxy that is no movie cannot be read, as a missing one.
    const auto unreadableProxy = [](const std::string& why) {
        // The inner function is called long after this one has returned, so it keeps its own copy
        // of `why`.
        return [why](const Folder& f) {
            return withNrt({"ERROR: E_XMLVALIDATOR_FILE_READ  cannot read proxy file '" + f.at("Sub/C0001S01.MP4") +
                            "' - " + why});
        };
    };
    const std::string avcSubStream = "<SubStream codec=\"AVC_Proxy_1280_720_HP@L31\"/>\n";
    {
        Case c{"random bytes as the proxy",
               {},
               [](const Folder& f) {
                   // A fixed seed, and mt19937 gives the same sequence on every platform, so the
                   // case never changes from run to run.
                   std::mt19937 random(93);
                   std::string bytes(50000, '\0');
                   for (char& b : bytes) b = static_cast<char>(random());
                   // make() created no Sub folder for this layout; write() does it here.
                   write(f.at("Sub/C0001S01.MP4"), bytes);
               },
               3, unreadableProxy("the file holds no movie box (moov)")};
        c.layout.nrt.subStream = avcSubStream;
        c.layout.proxy = "Sub/C0001S01.MP4";
        cases.push_back(c);
    }
    // Only the cases that need an encoder depend on it. The others run without ffmpeg, so the test
    // is not skipped as a whole.
    if (vdntest::haveFfmpeg()) {
        Case cut{"mp4 proxy cut before its moov",
                 {},
                 [](const Folder& f) {
                     std::ifstream in(f.at("Sub/C0001S01.MP4"), std::ios::binary);
                     const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                     const std::size_t moov = bytes.find("moov");
                     // Leaves only this lambda when it fails: the failure is recorded, and the
                     // loop below still checks the file, uncut.
                     ASSERT_NE(moov, std::string::npos);
                     // A box starts with a 4-byte size in front of its type, so cutting 4 bytes
                     // before "moov" removes the whole box and leaves those before it intact.
                     write(f.at("Sub/C0001S01.MP4"), bytes.substr(0, moov - 4));
                 },
                 3, unreadableProxy("the file holds no movie box (moov)")};
        cut.layout.nrt.subStream = avcSubStream;
        cut.layout.proxy = "Sub/C0001S01.MP4";
        cut.layout.proxyMaker = kMp4Proxy;
        cases.push_back(cut);
        Case sound{"mp4 proxy without a video track", {}, nothing, 3, unreadableProxy("the movie holds no video track")};
        sound.layout.nrt.subStream = avcSubStream;
        sound.layout.proxy = "Sub/C0001S01.MP4";
        // The only input is a tone, so the file is a proper movie with an audio track and nothing
        // else.
        sound.layout.proxyMaker = {"sine=sample_rate=48000", "-t", "2", "-c:a", "aac", "-fflags", "+bitexact",
                                   "-brand", "TESK", "-f", "mp4"};
        cases.push_back(sound);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder f;
        make(f, c.layout);
        c.damage(f);
        const Checked result = checked(f.clip());
        EXPECT_EQ(result.level, c.level);
        EXPECT_EQ(result.events, c.events(f));
    }
}

// An NRT carried as a dark KLV of the header metadata is found and checked like the DM track's.
TEST(CompanionCheck, DarkNrtIsFoundAndChecked) {
    const Folder f;
    Layout layout;
    layout.dark = true;
    // A wrong body UMID is used so that the dark NRT must be read in full: its mismatch can be
    // reported only if the text was found and compared.
    layout.nrt.bodyUmidTables = kOtherBodyUmidTable;
    make(f, layout);
    EXPECT_EQ(checkedEvents(f.clip()), withNrt({kBodyUmidMismatch}));
}

// A schema-valid LtcChangeTable with more sub-frames to a timecode frame than the clip has frames
// a second gives no timecode to replay: the NRT validator ends its timecode check with its finding,
// the movie reader of a proxy that carries such a table leaves the proxy's frames without
// timecodes, and the check goes on.
TEST(CompanionCheck, SubFramesAboveTheFrameRateEndTheTimecodeCheckWithItsFinding) {
    if (!vdntest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // `factor` is what the finding prints. halfStep doubles the sub-frames, so 13 gives 26 and 127
    // gives 254. The smallest factor here is 26, the first above the clip's 25 frames a second.
    const struct {
        const char* attributes;
        int factor;
    } factors[] = {
        {"subFrames=\"26\"", 26},
        {"subFrames=\"32\"", 32},
        {"subFrames=\"33\"", 33},
        {"subFrames=\"255\"", 255},
        {"halfStep=\"true\" subFrames=\"13\"", 26},
        {"halfStep=\"true\" subFrames=\"127\"", 254},
    };
    enum Road { kClip, kClipAndProxy, kProxy };
    for (const Road road : {kClip, kClipAndProxy, kProxy}) {
        for (const auto& c : factors) {
            // The table gets halfStep="false" unless the entry sets it, so the attribute never
            // appears twice. The first entry becomes tcFps="25" halfStep="false" subFrames="26".
            const std::string attributes =
                "tcFps=\"25\"" +
                std::string(std::string(c.attributes).find("halfStep") == std::string::npos ? " halfStep=\"false\" "
                                                                                             : " ") +
                c.attributes;
            SCOPED_TRACE(attributes + (road == kClip ? " in the clip" : road == kProxy ? " in the proxy" : " in both"));
            const Folder f;
            Layout layout;
            // For kProxy the clip keeps its ordinary table, so whatever is found could come only
            // from the proxy's copy.
            if (road != kProxy) layout.nrt.ltcTable = attributes;
            if (road != kClip) {
                layout.nrt.subStream = "<SubStream codec=\"AVC_Proxy_1280_720_HP@L31\" numOfVideoCh=\"1\"/>\n";
                layout.proxy = "Sub/C0001S01.MP4";
                layout.proxyMaker = kMp4Proxy;
                // The NRT goes into the movie as make() wrote it for the clip, with just the
                // table's attributes exchanged.
                layout.nrtInProxy = true;
                layout.proxyLtcTable = attributes;
            }
            make(f, layout);
            std::vector<std::string> lines;
            // This finding comes first, so when both are expected the one summary carries its
            // identifier.
            if (road != kProxy && attributes.find("halfStep=\"true\"") != std::string::npos)
                lines.push_back("ERROR: E_XMLVALIDATOR_NRT_REFERRAL_INTEGRITY  @ 7, LtcChangeTable should not contain "
                                "both halfStep and subFrames");
            if (road != kProxy)
                lines.push_back("ERROR: E_XMLVALIDATOR_NRT_INVALID  @ 5, LtcChangeTable - invalid (sub frame factor " +
                                std::to_string(c.factor) + " leaves no timecode frame in the rounded edit rate 25)");
            const Checked result = checked(f.clip());
            // In the proxy alone such a table costs only the timecodes of the proxy's frames. No
            // finding is expected and the clip stays at 4.
            EXPECT_EQ(result.level, road == kProxy ? 4 : 3);
            EXPECT_EQ(result.events, withNrt(lines));
        }
    }
}

}  // namespace
}  // namespace veridane
}  // namespace velk
