// Writes the seed corpora of the fuzz targets into one folder, a subfolder a corpus (the names
// fuzz/targets.txt gives): short synthesised files of every preset (and the external samples,
// linked, when they are there, and clips cut inside their footer pack area), side-file documents
// of each kind (with the committed test documents), ffmpeg-made pictures and frames, box-writer and
// ffmpeg-made MP4/QuickTime files, documents for the writer's XML parser, clip folders, values, checksum files, ANC elements and
// timed metadata samples. Whatever was in the folder before is removed.
// Usage: make_seeds FOLDER
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include "testing/boxwriter/box_writer.h"
#include "fuzz/companion_clip.h"
#include "testing/mxfsynth/mxfsynth/builder.h"
#include "testing/mxfsynth/mxfsynth/byte_writer.h"
#include "testing/mxfsynth/mxfsynth/essence.h"
#include "testing/mxfsynth/mxfsynth/presets.h"

namespace {

// Builds the starting inputs for the fuzz targets and writes them as numbered files. The helper
// functions turn synthesised clips, hand-packed boxes and bits, and XML text into byte strings,
// and main empties the root, makes the corpus folders and then writes each helper's results, since
// writeFile makes no parent folders. The document builders take the UMID that companionClip()
// yields, so their references name the clip the clip-folder target lays out. A scratch folder,
// work, serves the ffmpeg runs and essence makers and goes last. A file that cannot be written
// ends the run with 1, while a failed ffmpeg run only costs its seeds.
const mxfsynth::PresetId kPresets[] = {
    mxfsynth::PresetId::D10_50_625i25,       mxfsynth::PresetId::D10_30_625i25,
    mxfsynth::PresetId::Mpeg2HD_1080i25,     mxfsynth::PresetId::Mpeg2HD_720p50,
    mxfsynth::PresetId::Mpeg2HD420_1080i25,  mxfsynth::PresetId::AvcIntra100_1080i25,
    mxfsynth::PresetId::AvcIntra50_1080i25,  mxfsynth::PresetId::AvcIntra4K_2160p50,
    mxfsynth::PresetId::AvcLongGop4K_2160p50, mxfsynth::PresetId::Dv_625i25,
    mxfsynth::PresetId::Proxy,               mxfsynth::PresetId::Raw,
    mxfsynth::PresetId::Mpeg4StudioProfile,
};

// Mostly bare root elements, each with the namespace of one kind of document, plus one fuller
// NonRealTimeMeta. In that one the LTC words read frames, seconds, minutes, hours, so 00000010 is
// 10:00:00:00 and 24090010 is 10:00:09:24, which is frame 249 at 25 frames a second (9 * 25 + 24)
// and the last of the 250 frames in Duration. The raw string opens straight with the XML
// declaration because nothing may stand before it.
const char* const kDocuments[] = {
    R"(<cueupinfo xmlns="urn:schemas-lumbraMedia:cueupinfo:ver.2.10"/>)",
    R"(<DiscMeta xmlns="urn:schemas-lumbraMedia:discMeta:ver.2.00"/>)",
    R"(<smil xmlns="urn:schemas-lumbraMedia:edl:ver.2.10:clipInfo"><body><par><ref src="C0001.MXF" begin="smpte-25=00:00:00:00" clipBegin="smpte-25=00:00:00:10" clipEnd="smpte-25=00:00:04:10"/></par></body></smil>)",
    R"(<smil xmlns="urn:schemas-lumbraMedia:edl:ver.2.10:editList"/>)",
    R"(<smil xmlns="urn:schemas-lumbraMedia:edl:ver.2.00:takeInfo"/>)",
    R"(<MediaProfile xmlns="urn:schemas-lumbraMedia:mediaProfile" version="2.40"/>)",
    R"(<?xml version="1.0" encoding="UTF-8"?>
<NonRealTimeMeta xmlns="urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10" lastUpdate="2015-10-21T10:20:30+09:00">
<TargetMaterial umidRef="060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1"/>
<Duration value="250"/>
<LtcChangeTable tcFps="25">
<LtcChange frameCount="0" value="00000010" status="increment"/>
<LtcChange frameCount="249" value="24090010" status="end"/>
</LtcChangeTable>
<CreationDate value="2015-10-21T01:20:30+09:00"/>
</NonRealTimeMeta>
)",
};

// The volume's table-of-contents documents: INDEX, ALIAS (for the alias target's fixed index),
// DISCMETA, and SMIL edit and take-info lists.
const char* const kTocDocuments[] = {
    R"(<?xml version="1.0" encoding="UTF-8"?>
<indexFile xmlns="urn:schemas-lumbraMedia:index" qarinId="0123456789ABCDEF0123456789ABCDEF">
<clipTable path="/Clip/"><clip clipId="C0001" umid="060A2B340101010501010D4313000000AABBCCDD0001" fps="59.94i" dur="100" ch="2" file="C0001M01.MXF"><video umid="060A2B340101010501010D4313000000AABBCCDD1001" file="C0001V01.MXF" type="DV25DATA_411" header="65536"/><audio umid="060A2B340101010501010D4313000000AABBCCDD1101" file="C0001A01.MXF" type="LPCM16" header="65536" trackDst="CH1"/></clip></clipTable>
<editlistTable path="/Edit/"><editlist editlistId="E0001" umid="060A2B340101010501010D4313000000AABBCCDD2001" fps="59.94i" dur="50" ch="2" file="E0001E01.SMI" videoCodec="DV25DATA_411"/></editlistTable>
<componentTable path="/Sub/"><component componentId="P0001" umid="060A2B340101010501010D4313000000AABBCCDD3001" fps="59.94i" dur="100" ch="1" file="P0001M01.MXF"><audio umid="060A2B340101010501010D4313000000AABBCCDD4001" file="P0001A01.MXF" type="LPCM16" header="65536" trackDst="CH1"/></component></componentTable>
</indexFile>
)",
    R"(<?xml version="1.0" encoding="UTF-8"?>
<aliasList xmlns="urn:schemas-lumbraMedia:aliasList:ver.1.10" qarinIdRef="0123456789ABCDEF0123456789ABCDEF">
<clipTable><alias clipId="C0001" umid="060A2B340101010501010D4313000000AABBCCDD0001" value="first &amp; best"/></clipTable>
<editlistTable><alias editlistId="E0001" umid="060A2B340101010501010D4313000000AABBCCDD2001" value="cut"/></editlistTable>
<componentTable><alias componentId="P0001" umid="060A2B340101010501010D4313000000AABBCCDD3001" value="voice"/></componentTable>
</aliasList>
)",
    R"(<?xml version="1.0" encoding="UTF-8"?>
<DiscMeta xmlns="urn:schemas-lumbraMedia:discMeta:ver.1.10" xmlns:lib="urn:schemas-lumbraMedia:lib:ver.2.00">
<QarinIdRef value="0123456789ABCDEF0123456789ABCDEF"/><InitializedDate value="2016-01-25T10:00:00+09:00"/>
<MainTitle usAscii="Main"><lib:Alias xml:lang="ja">Ma&#105;n<!-- c -->alias</lib:Alias></MainTitle>
<SubTitle usAscii="One"/><DiscKeyFrame clipId="C0001" uri="x.jpg" frameCount="12"/>
<UserSpecificDate type="shoot" value="2016-02-01T09:00:00Z"/><UserDiscId value="disc"/><Description>a &amp; b</Description>
</DiscMeta>
)",
    R"(<?xml version="1.0" encoding="UTF-8"?>
<smil umid="060A2B340101010501010D431300000011223344556677889900112233445566" xmlns="urn:schemas-lumbraMedia:edl:ver.2.00:editList">
<body><par>
<ref src="urn:smpte:umid:060A2B34010101050101060A2B340101010501010D4313000000AABBCCDD0001" clipBegin="smpte-25=00:00:01:00" clipEnd="smpte-25=00:00:03:00" begin="smpte-25=00:00:00:00" title="T" id="i" alt="a" soundLevel="80%"/>
<video src="urn:smpte:umid:060A2B34010101050101060A2B340101010501010D4313000000AABBCCDD0001" clipBegin="smpte-25=00:00:00:00" clipEnd="smpte-25=00:00:04:00" begin="smpte-25=00:00:02:00" end="smpte-25=00:00:04:00"/>
<audio src="urn:smpte:umid:060A2B34010101050101060A2B340101010501010D4313000000AABBCCDD0001" clipBegin="smpte-25=00:00:00:00" clipEnd="smpte-25=00:00:04:00" begin="smpte-25=00:00:02:00" trackSrc="CH2;CH1" trackDst="CH1;CH2" soundLevel="-3.50dB"/>
<metastream src="urn:smpte:umid:060A2B34010101050101060A2B340101010501010D4313000000AABBCCDD0001" clipBegin="smpte-25=00:00:00:00" clipEnd="smpte-25=00:00:04:00" begin="smpte-25=00:00:02:00"/>
</par></body>
</smil>
)",
    R"(<?xml version="1.0" encoding="UTF-8"?>
<smil umid="060A2B340101010501010D431300000011223344556677889900112233445566" xmlns="urn:schemas-lumbraMedia:edl:ver.2.00:takeInfo" xmlns:lib="urn:schemas-lumbraMedia:lib:ver.2.00">
<head><metadata><NonRealTimeMeta><ref/></NonRealTimeMeta></metadata></head>
<body><par><switch><par systemComponent="a"/><ref src="urn:smpte:umid:060A2B34010101050101060A2B340101010501010D4313000000AABBCCDD0001" clipBegin="smpte-60-drop=00:00:00:04" clipEnd="smpte-60-drop=00:00:10:00" begin="smpte-60-drop=00:00:00:00" systemComponent="b"><animate/></ref></switch></par></body>
</smil>
)",
};

// Documents for the writer's parser: declarations, internal subset, references, CDATA, PIs.
const char* const kWriterDocuments[] = {
    R"(<?xml version="1.0" encoding="UTF-8"?><a x="1" y='&amp;&#60;'>t<b/><![CDATA[<c>]]><!-- c --><?pi data?></a>)",
    R"(<!DOCTYPE d [<!ENTITY e "v&#38;w"><!ENTITY f "&e;&e;"><!ATTLIST d k CDATA "z" m (p|q) #IMPLIED><!ELEMENT d ANY>]><d>&f;&#x3C;</d>)",
    R"(<?xml version="1.0" standalone="yes"?>
<Clip xmlns="urn:x" Id="C0001"><Duration value="250"/><Name>&#x65E5;&#26412;</Name></Clip>
)",
    R"(<r><s a="1"><t/></s><s a="2">text &lt;&gt;&quot;&apos;</s></r>)",
    R"(<!DOCTYPE d [<!NOTATION n PUBLIC "-//n//EN"><!ENTITY u SYSTEM "u.bin" NDATA n><!ENTITY e "&f;"><!ENTITY f "x">
<!ELEMENT d (#PCDATA|a|b)*><!ELEMENT a ((b,c)?|(c+,b*))><!ELEMENT b EMPTY><!ELEMENT c ANY>]><d>&e;</d>)",
    // Short inputs: every early end of the scanners.
    "<", "<a", "<a/", "<a x", "<a x=", "<a x='", "<?", "<!", "<!-", "<![CDATA[", "&", "<a>&", "<a>&#", "<!DOCTYPE",
    "<!DOCTYPE a [<!ELEMENT", "<!DOCTYPE a [<!ELEMENT a (", "<!DOCTYPE a [<!ATTLIST a", "<!DOCTYPE a [<!ENTITY e",
    "<!DOCTYPE a [<!NOTATION n", "\xEF\xBB",
    // NonRealTimeMeta documents for the writer's builder: change tables of every kind.
    R"(<?xml version="1.0" encoding="UTF-8"?>
<NonRealTimeMeta xmlns="urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00" xmlns:lib="urn:schemas-lumbraMedia:lib:ver.2.00" lastUpdate="2016-01-25T10:00:00+09:00">
<TargetMaterial umidRef="060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1" status="OK"/>
<Duration value="250"/>
<LtcChangeTable tcFps="25" halfStep="false">
<LtcChange frameCount="0" value="00000010" status="increment"/>
<LtcChange frameCount="249" value="24090010" status="end"/>
</LtcChangeTable>
<CreationDate value="2016-01-25T10:00:00+09:00"/>
<BodyUmidBasicChangeTable><BodyUmidBasicChange frameCount="0" value="060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1" status="start"/></BodyUmidBasicChangeTable>
<BodyUmidWhenChangeTable><BodyUmidWhenChange frameCount="0" status="irregular"/></BodyUmidWhenChangeTable>
<BodyUmidWhereChangeTable><BodyUmidWhereChange frameCount="0" value="00112233445566778899AABB" status="start"/></BodyUmidWhereChangeTable>
<BodyUmidWhoChangeTable><BodyUmidWhoChange frameCount="1" value="FFEEDDCCBBAA998877665544" status="start"/></BodyUmidWhoChangeTable>
<KlvPacketTable><KlvPacket frameCount="0" status="start" key="060E2B34010101050301020A02000000" lengthValue="0548656C6C6F"/><KlvPacket frameCount="3" status="none"/><KlvPacket frameCount="4" status="spot" key="060E2B34010101050301020A02000000" lengthValue="810548656C6C6F"/></KlvPacketTable>
<ExtendedContents><Other/></ExtendedContents>
</NonRealTimeMeta>
)",
    R"(<NonRealTimeMeta xmlns="urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10" xmlns:x="urn:other" lastUpdate="2016-01-25T10:00:00Z"><Duration value="1"/><LtcChangeTable tcFps="30" halfStep="true"><LtcChange frameCount="0" value="40000000" status="end"/></LtcChangeTable><x:Any/><Bogus/>text</NonRealTimeMeta>)",
};

// Writes one seed and replaces a file of the same name. The folder must exist already, as it is
// not made here, and two seeds given one name would leave only the later.
bool writeFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps line ends and NUL bytes as they are; several seeds use NUL as a separator
    // or carry binary fields.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open stays failed through the write, so this one test covers a
    // missing folder as well as a write the stream has reported as failed.
    return static_cast<bool>(out);
}

// QuickTime movies of every atom kind the atom reader knows, with camera metadata items.
std::vector<boxwriter::Bytes> movieSeeds() {
    using namespace boxwriter;
    // The put functions append big-endian fields to a buffer, so this wrapper makes a field usable
    // as a value inside cat(). The lambdas below build on it in the same way.
    auto be16 = [](uint64_t v) { Bytes b; put16(b, v); return b; };
    auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    // The start shared by the sample entries: six reserved bytes and a data reference index of 1,
    // eight bytes together. The index counts from 1 and so names the single entry of the dref box
    // in minf.
    auto entryHead = [&] { return cat({zeros(6), be16(1)}); };
    Bytes video = cat({entryHead(), zeros(16), be16(1920), be16(1080), zeros(14), be16(1), Bytes{3, 'a', 'b', 'c'},
                       zeros(28), be16(24), be16(0xFFFF)});
    // These are child boxes of the video sample entry, serialised on their own so that they can
    // follow the entry's fixed fields as plain bytes. They say one field per frame, colour codes
    // 1, 1, 1 and square pixels (1 to 1).
    Bytes videoExt = write({box("fiel", {1, 0}), box("colr", cat({text("nclc"), be16(1), be16(1), be16(1)})),
                            box("pasp", cat({be32(1), be32(1)})), box("clap", zeros(32))}).bytes;
    // A version 1 sound entry: after the version 0 fields come four 32-bit values, samples per
    // packet 1, bytes per packet 3, bytes per frame 6 and bytes per sample 2. The 6 is two
    // channels of 3 bytes for 24-bit sound. The rate is 16.16 fixed point, and 48000 << 16 is
    // 3145728000, which passes the range of a signed 32-bit int, hence the unsigned literal.
    Bytes sound = cat({entryHead(), be16(1), zeros(6), be16(2), be16(24), zeros(4), be32(48000u << 16), be32(1),
                       be32(3), be32(6), be32(2)});
    // The wave box ends with a terminator box whose type is four zero bytes. Its name has to be
    // built with an explicit length, as a literal of NULs would convert to an empty string. In the
    // chan box the description count of 1 is matched by the 20 zero bytes of one channel
    // description.
    Bytes soundExt = write({box("wave", {}, {box("frma", text("in24")), box("enda", be16(1)), box(std::string(4, '\0'))}),
                            fullBox("chan", 0, 0, cat({be32(0x640001), be32(0), be32(1), zeros(20)}))}).bytes;
    // The timecode entry gives 25 as time scale, 1 as frame duration and 25 as frames a second, so
    // the three values agree on 25/1.
    Bytes timecode = cat({entryHead(), be32(0), be32(0), be32(25), be32(1), Bytes{25, 0}});
    // A name box inside the timecode entry: text length 2, language 0, then the two characters of
    // R1. The length has to follow the text if the text is changed.
    Bytes name = write({box("name", cat({be16(2), be16(0), text("R1")}))}).bytes;
    // The counts agree with one another: stsd announces 3 entries and holds 3, stts gives 2
    // samples of duration 1, stsc puts 2 samples in a chunk, and stsz lists 2 sizes of 10. That
    // makes 20 bytes, the size of the mdat in the first movie. Both chunk offset forms, stco with
    // 32 bits and co64 with 64, stand in the one table so that a single walk meets both. The four
    // zero bytes after the apch children are the optional end mark of a QuickTime sample
    // description.
    Box stbl = box("stbl", {},
                   {fullBox("stsd", 0, 0, be32(3),
                            {box("apch", cat({video, videoExt, zeros(4)})), box("in24", cat({sound, soundExt})),
                             box("tmcd", cat({timecode, name}))}),
                    fullBox("stts", 0, 0, cat({be32(1), be32(2), be32(1)})),
                    fullBox("stsc", 0, 0, cat({be32(1), be32(1), be32(2), be32(1)})),
                    fullBox("stsz", 0, 0, cat({be32(0), be32(2), be32(10), be32(10)})),
                    fullBox("stco", 0, 0, cat({be32(1), be32(40)})), fullBox("co64", 0, 0, cat({be32(1), zeros(8)}))});
    // One track holds the video, sound and generic media headers side by side, which a real track
    // would not do, so that one walk reaches the three kinds. The tcmi text is a counted string:
    // the byte 1, then its single character.
    Box minf = box("minf", {},
                   {fullBox("vmhd", 0, 1, zeros(8)), fullBox("smhd", 0, 0, zeros(4)),
                    box("gmhd", {}, {fullBox("gmin", 0, 0, zeros(12)), box("tmcd", {}, {fullBox("tcmi", 0, 0, cat({zeros(20), Bytes{1, 'f'}}))})}),
                    fullBox("hdlr", 0, 0, cat({text("dhlr"), text("alis"), zeros(12), Bytes{0}})),
                    box("dinf", {}, {fullBox("dref", 0, 0, be32(1), {fullBox("alis", 0, 1)})}), stbl});
    // The edit list has one entry: duration 2, from media time 0, at rate 1.0, which is 0x10000 in
    // 16.16 fixed point. Track header flags of 15 set the four low bits: enabled, and used in
    // movie, preview and poster.
    Box trak = box("trak", {},
                   {fullBox("tkhd", 0, 15, zeros(80)),
                    box("tapt", {}, {fullBox("clef", 0, 0, zeros(8)), fullBox("prof", 0, 0, zeros(8)), fullBox("enof", 0, 0, zeros(8))}),
                    box("edts", {}, {fullBox("elst", 0, 0, cat({be32(1), be32(2), be32(0), be32(0x10000)}))}),
                    box("mdia", {}, {fullBox("mdhd", 0, 0, zeros(20)), fullBox("hdlr", 0, 0, cat({text("mhlr"), text("vide"), zeros(12), Bytes{0}})), minf})});
    // Key names with their text values. Their order matters: the position in this list, counted
    // from 1, ties a name in the keys box to its value in the ilst box.
    const std::vector<std::pair<std::string, std::string>> items = {
        {"com.apple.proapps.clipID", "060A2B340101010501010D1313000000C6A5B2D0A1B211E2A2D40800274531C1"},
        {"com.apple.proapps.customcolor", "com.lumbra.rec709"},
        {"org.smpte.mxf.picturedescriptor.activewidth", "1920"},
        {"org.smpte.rdd18.camera.whitebalance", "5600K"},
        {"org.smpte.rdd18.camera.gammaforcdl", "rec709"},
        {"org.smpte.rdd18.monitoring.effectivemarkeraspectratio", "16:9"}};
    // The keys box starts with the number of entries and the loop appends the entries behind it,
    // while the matching ilst children gather in list. Both come from the one loop, so the two
    // boxes cannot fall out of step.
    Bytes keys = be32(items.size());
    std::vector<Box> list;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // An entry's size counts its own eight bytes of size and namespace as well as the name.
        // For com.apple.proapps.clipID that is 24 + 8, so 32.
        put32(keys, items[i].first.size() + 8);
        putFourcc(keys, "mdta");
        putBytes(keys, text(items[i].first));
        // An ilst child has no four-letter type: its type field is the 32-bit index of its key,
        // starting at 1. The first child's type is therefore the bytes 00 00 00 01, and the string
        // is made from a range so that the zeros in it are kept.
        Bytes index = be32(i + 1);
        list.push_back(box(std::string(index.begin(), index.end()), {},
                           {box("data", cat({be32(1), be32(0), text(items[i].second)}))}));
    }
    // In QuickTime the meta box is a plain box without version and flags, unlike its ISO namesake,
    // so box() is used here and fullBox() only for the children that do have them.
    Box meta = box("meta", {}, {fullBox("hdlr", 0, 0, cat({be32(0), text("mdta"), zeros(12)})), fullBox("keys", 0, 0, keys),
                                box("ilst", {}, list)});
    Box ftyp = box("ftyp", cat({text("qt  "), be32(0x200), text("qt  ")}));
    // Two movies: one with the media data ahead of the moov box, preceded by the empty wide box
    // that QuickTime writers leave as room for a longer mdat header, and one whose moov holds
    // nothing but the metadata, so that the items are reached without walking a track.
    return {write({ftyp, box("wide"), box("mdat", zeros(20)), box("moov", {}, {fullBox("mvhd", 0, 0, zeros(96)), trak, meta})}).bytes,
            write({ftyp, box("moov", {}, {meta})}).bytes};
}

}  // namespace

namespace {

using boxwriter::Bytes;

// Copies by range, so zero bytes inside a seed are kept. The lambda of the same name in movieSeeds
// goes the other way, from string to bytes.
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Names the files stem0, stem1 and so on, without an extension, and stops at the first that fails.
// The numbering restarts at 0 on each call, so callers that share a folder need different stems:
// the xml folder takes tables, profile, edits and realtime from four calls.
bool writeAll(const std::string& folder, const std::string& stem, const std::vector<std::string>& seeds) {
    int n = 0;
    for (const auto& seed : seeds)
        if (!writeFile(folder + "/" + stem + std::to_string(n++), seed)) return false;
    return true;
}

// Gives an empty string when the file cannot be opened, with no sign of the failure. In
// companionSeeds such a file simply becomes an empty part of the seed.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where the first essence element or system item of a file starts (its size when none does).
std::size_t firstContentPackage(const Bytes& b) {
    // Looks at each byte offset instead of stepping from item to item, so it needs no valid
    // lengths before the essence. The limit i + 16 leaves room for a whole key. Byte 4 accepts 1
    // for an essence element and 2 for a system item, and bytes 8 to 11 must be 0d 01 03 01; a
    // partition pack has 0d 01 02 01 there and is passed over.
    for (std::size_t i = 0; i + 16 <= b.size(); ++i)
        if (b[i] == 0x06 && b[i + 1] == 0x0e && b[i + 2] == 0x2b && b[i + 3] == 0x34 && (b[i + 4] == 1 || b[i + 4] == 2) &&
            b[i + 8] == 0x0d && b[i + 9] == 0x01 && b[i + 10] == 0x03 && b[i + 11] == 0x01)
            return i;
    // With no match the result is the file's size, which callers can use as a bound unchanged:
    // firstPicture's loop does not start, and a prefix of that length is the whole file.
    return b.size();
}

// The most bytes of a picture that shortClip keeps. It is also the number of zero bytes that stand
// in when firstPicture finds no picture element.
constexpr std::size_t kShortPicture = 512;

// The first bytes of a file's first picture element (the sequence headers of most codings).
Bytes firstPicture(const Bytes& b, std::size_t most) {
    // Steps from item to item by key and length. The condition at + 17 guarantees a whole 16-byte
    // key and the first length byte, so the reads of at + 12 and at + 16 stay inside the buffer.
    for (std::size_t at = firstContentPackage(b); at + 17 <= b.size();) {
        // Byte 12 of the key is the item type: 0x15 is a picture element of the generic container,
        // 0x05 the picture item of the content package form that D-10 uses.
        const bool picture = b[at + 12] == 0x15 || b[at + 12] == 0x05;
        // Below 0x80 the length byte is the length itself, and the value starts 17 bytes after the
        // key's start. With the top bit set, its low seven bits say how many length bytes follow.
        std::size_t length = b[at + 16], head = 17;
        if (length & 0x80) {
            const std::size_t bytes = length & 0x7f;
            // More than eight length bytes would not fit the 64-bit value, and length bytes past
            // the end of the buffer cannot be read. Both leave the loop and so give the
            // zero-filled picture.
            if (bytes > 8 || at + 17 + bytes > b.size()) break;
            length = 0;
            // Puts the length together big-endian. For 83 00 02 00 three bytes follow, the length
            // comes to 0x000200, or 512, and head grows from 17 to 20.
            for (std::size_t i = 0; i < bytes; ++i) length = length << 8 | b[at + 17 + i];
            head += bytes;
        }
        // Copies at most the requested number of bytes, limited by the element's own length and by
        // the end of the buffer, so an element that claims more than there is yields what remains.
        if (picture) return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at + head),
                                  b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + head + std::min(length, most))));
        // The checks above ensure that at + head does not pass the buffer's size, so the
        // subtraction cannot wrap. Comparing this way round also keeps a huge length from
        // overflowing the step on the next line.
        if (length > b.size() - at - head) break;
        at += head + length;
    }
    // The fallback has the full requested size, so the caller always has bytes to put into its
    // frames when no picture was found.
    return Bytes(most, 0);
}

// A preset's clip made small, as a run's time grows with its input: two frames (one of D-10,
// whose sound element is 60 KiB whatever its channels) of one sound channel, each picture the
// first bytes of the preset's own (the sequence headers of most codings), so that structure,
// header sets and index tables are the preset's while the essence is a few hundred bytes.
Bytes shortClip(mxfsynth::PresetId id, mxfsynth::PresetOptions options) {
    // Builds the preset twice. The first build, of one frame, exists only to take the preset's own
    // picture out of the finished file; the second receives the shortened picture as its essence.
    mxfsynth::PresetOptions one = options;
    one.frames = 1;
    const auto full = mxfsynth::build(mxfsynth::makePreset(id, one));
    mxfsynth::ElementaryStream pictures;
    const bool d10 = id == mxfsynth::PresetId::D10_50_625i25 || id == mxfsynth::PresetId::D10_30_625i25;
    pictures.frames.resize(d10 ? 1 : 2);
    // The frames share the same bytes, cut from the one picture of the first build, so a second
    // frame adds structure but no new picture content.
    for (auto& frame : pictures.frames) frame.data = firstPicture(full.bytes, kShortPicture);
    // The frame count comes from the picture list, so the clip never asks for more pictures than
    // the list holds: 1 for D-10, 2 for the other presets.
    options.frames = static_cast<std::int64_t>(pictures.frames.size());
    options.channels = 1;
    // The options keep only a pointer to the local list. It has to outlive the build on the next
    // line, which it does; options is this function's own copy, so the pointer does not reach the
    // caller.
    options.essence = &pictures;
    return mxfsynth::build(mxfsynth::makePreset(id, options)).bytes;
}

// NonRealTimeMeta documents for the clip of companionClip() with every table and every optional
// attribute, at the values where the calculators turn: frame counts 0, 1, the clip's length and
// past it, the type's maximum; sub-frame factors 0, 1, 2 and the edit rate (with a half step, up to
// half of it: a factor above the rate is left for the fuzzers to find); every status of each
// table; KLV lengths of each BER form.
std::vector<std::string> tableDocuments(const std::string& umid) {
    // Duration 6 is the frame count companionClip() sets, so in the tables below frames 0 to 5 lie
    // inside the clip, while 6, 7 and 4294967295 lie past it.
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10\" "
        "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\" lastUpdate=\"2026-01-01T00:00:00Z\">\n"
        "<TargetMaterial umidRef=\"" + umid + "\" status=\"OK\"/>\n<Duration value=\"6\"/>\n";
    const std::string tail =
        "<CreationDate value=\"2026-01-01T00:00:00Z\"/>\n<LastUpdate value=\"2026-01-02T00:00:00+09:00\"/>\n"
        "<TypicalUbit value=\"0123456789ABCDEF\" reading=\"u\" frameCount=\"1\"/>\n<KeyFrame frameCount=\"0\"/>\n";
    // Each table string must begin with tcFps, followed by a space or nothing, because the loop at
    // the end cuts the string at its first space to get the rate alone. The values are frames
    // first: in the first row frame 5 has 05000010, five frames after 00000010. In the third row a
    // half step moves the timecode at half speed, so frame 6 has 03000010.
    const struct {
        const char* table;  // the LtcChangeTable's attributes
        const char* changes;
    } ltc[] = {
        {"tcFps=\"25\" halfStep=\"false\" subFrames=\"0\"",
         "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\" reading=\"r\"/>"
         "<LtcChange frameCount=\"5\" value=\"05000010\" status=\"end\"/>"},
        {"tcFps=\"25\" subFrames=\"1\"",
         "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"still\"/><LtcChange frameCount=\"1\" value=\"00000010\" "
         "status=\"increase\"/><LtcChange frameCount=\"3\" value=\"04000010\" status=\"decrease\"/>"
         "<LtcChange frameCount=\"5\" value=\"02000010\" status=\"end\"/>"},
        {"tcFps=\"25\" halfStep=\"true\" subFrames=\"1\"",
         "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/><LtcChange frameCount=\"6\" value=\"03000010\" status=\"end\"/>"},
        {"tcFps=\"25\" halfStep=\"true\" subFrames=\"12\"",
         "<LtcChange frameCount=\"0\" value=\"23595924\" status=\"increment\"/><LtcChange frameCount=\"5\" value=\"00000000\" status=\"end\"/>"},
        {"tcFps=\"25\" halfStep=\"false\" subFrames=\"2\"",
         "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"over\"/><LtcChange frameCount=\"5\" value=\"05000010\" status=\"end\"/>"},
        {"tcFps=\"25\" subFrames=\"25\"",
         "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/><LtcChange frameCount=\"4294967295\" status=\"end\"/>"},
        {"tcFps=\"30\" halfStep=\"true\"",
         "<LtcChange frameCount=\"0\" value=\"40000010\" status=\"increment\"/><LtcChange frameCount=\"5\" value=\"45000010\" status=\"end\"/>"},
        {"tcFps=\"1\"", "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"end\"/>"},
        {"tcFps=\"26\" subFrames=\"1\"",
         "<LtcChange frameCount=\"1\" value=\"00000010\" status=\"increment\"/><LtcChange frameCount=\"7\" value=\"06000010\" status=\"end\"/>"},
        {"tcFps=\"255\"", "<LtcChange frameCount=\"0\" value=\"FFFFFFFF\" status=\"increment\"/><LtcChange frameCount=\"5\" status=\"end\"/>"},
    };
    // Pieces of the UMID serve as values of the right size: 16 hexadecimal digits make the 8 bytes
    // of a time part, and 24 digits from position 32 make 12 bytes for the place and person parts.
    // The first name counts digits, the second bytes. The UMID must have more than 32 digits, and
    // companionClip() gives 64.
    const std::string sixteen = umid.substr(0, 16), twelve = umid.substr(32, 24);
    // A body UMID's time and date: the unit-rate code (4: 25/1, 2: 24/1, 5: none), the units of
    // the day and a Modified Julian Date.
    const auto when = [](unsigned code, std::uint32_t units, std::uint32_t mjd) {
        // The low two bits of units share the first byte with the rate code, the rest follows low
        // byte first, and the date is packed as decimal digits, lowest pair first. With code 4,
        // units 2159998 and date 12345, the low bits are 2, so the first byte is 2 << 6 | 4, or
        // 84; 5F 3D 08 follow from 2159998 >> 2, then 45 23 01 for the date and the closing 80.
        const std::uint8_t b[8] = {static_cast<std::uint8_t>((units & 3) << 6 | code), static_cast<std::uint8_t>(units >> 2),
                                   static_cast<std::uint8_t>(units >> 10), static_cast<std::uint8_t>(units >> 18),
                                   static_cast<std::uint8_t>(mjd % 10 | (mjd / 10 % 10) << 4),
                                   static_cast<std::uint8_t>(mjd / 100 % 10 | (mjd / 1000 % 10) << 4),
                                   static_cast<std::uint8_t>(mjd / 10000 % 10 | (mjd / 100000 % 10) << 4), 0x80};
        std::string hex;
        for (std::uint8_t v : b) {
            // Room for two digits and the terminating NUL that snprintf writes.
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", v);
            hex += digits;
        }
        return hex;
    };
    // 25 units a second over 86400 seconds. A time of day - 2 that moves on by 5 frames reaches
    // 2160003, which is unit 3 of the next date; the table that crosses midnight ends on exactly
    // that value.
    const std::uint32_t day = 2160000;  // units in a day at 25/1
    // A time part is taken only under a basic part.
    const auto whenTable = [&umid](const std::string& changes) {
        return "<BodyUmidBasicChangeTable><BodyUmidBasicChange frameCount=\"0\" value=\"" + umid +
               "\" status=\"start\"/></BodyUmidBasicChangeTable>\n<BodyUmidWhenChangeTable>" + changes +
               "</BodyUmidWhenChangeTable>\n";
    };
    // An empty value leaves the attribute out altogether instead of writing an empty one, so
    // change(1, "", "none") has only a frame count and a status.
    const auto change = [](int frame, const std::string& value, const char* status) {
        return "<BodyUmidWhenChange frameCount=\"" + std::to_string(frame) + "\"" +
               (value.empty() ? "" : " value=\"" + value + "\"") + " status=\"" + status + "\"/>";
    };
    // Each entry is put behind one row of ltc by index. In the KLV tables one value appears with
    // several spellings of its length: 05, 8105 and 820005 each say that the five bytes 48656C6C6F
    // follow. Other rows have a length of 00, a lone 80, and a four-byte length.
    const std::string tables[] = {
        "<BodyUmidBasicChangeTable><BodyUmidBasicChange frameCount=\"0\" value=\"" + umid + "\" status=\"start\" reading=\"b\"/>"
        "<BodyUmidBasicChange frameCount=\"1\" status=\"none\"/><BodyUmidBasicChange frameCount=\"6\" value=\"" + umid +
            "\" status=\"over\"/></BodyUmidBasicChangeTable>\n"
        "<BodyUmidWhenChangeTable><BodyUmidWhenChange frameCount=\"0\" value=\"" + sixteen + "\" status=\"increment\"/>"
        "<BodyUmidWhenChange frameCount=\"1\" value=\"" + sixteen + "\" status=\"still\"/><BodyUmidWhenChange frameCount=\"2\" status=\"increase\"/>"
        "<BodyUmidWhenChange frameCount=\"3\" status=\"decrease\"/><BodyUmidWhenChange frameCount=\"4\" status=\"irregular\"/>"
        "<BodyUmidWhenChange frameCount=\"5\" value=\"FFFFFFFFFFFFFFFF\" status=\"end\"/></BodyUmidWhenChangeTable>\n"
        "<BodyUmidWhereChangeTable><BodyUmidWhereChange frameCount=\"0\" value=\"" + twelve + "\" status=\"start\" reading=\"w\"/>"
        "<BodyUmidWhereChange frameCount=\"5\" status=\"over\"/></BodyUmidWhereChangeTable>\n"
        "<BodyUmidWhoChangeTable><BodyUmidWhoChange frameCount=\"0\" status=\"none\"/><BodyUmidWhoChange frameCount=\"1\" value=\"" +
            twelve + "\" status=\"start\"/></BodyUmidWhoChangeTable>\n",
        "<BodyUmidWhenChangeTable><BodyUmidWhenChange frameCount=\"0\" value=\"0000000000000000\" status=\"over\"/>"
        "<BodyUmidWhenChange frameCount=\"4294967295\" status=\"none\"/></BodyUmidWhenChangeTable>\n",
        "<KlvPacketTable><KlvPacket frameCount=\"0\" status=\"start\" key=\"060E2B34010101050301020A02000000\" lengthValue=\"0548656C6C6F\" reading=\"k\"/>"
        "<KlvPacket frameCount=\"1\" status=\"none\"/><KlvPacket frameCount=\"2\" status=\"spot\" key=\"060E2B34010101050301020A02000000\" "
        "lengthValue=\"810548656C6C6F\"/><KlvPacket frameCount=\"3\" status=\"over\" key=\"060E2B34010101050301020A02000000\" "
        "lengthValue=\"82000548656C6C6F\"/><KlvPacket frameCount=\"5\" status=\"start\" key=\"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\" "
        "lengthValue=\"00\"/><KlvPacket frameCount=\"6\" status=\"spot\" lengthValue=\"80\"/></KlvPacketTable>\n",
        "<KlvPacketTable><KlvPacket frameCount=\"4294967295\" status=\"start\" key=\"060E2B34010101050301020A02000000\" "
        "lengthValue=\"8400000001FF\"/></KlvPacketTable>\n",
        // Stepping at the edit rate over midnight; increase, still and decrease between values.
        whenTable(change(0, when(4, day - 2, 12345), "increment") + change(5, when(4, 3, 12346), "end")),
        whenTable(change(0, when(4, 100, 12345), "increase") + change(2, when(4, 104, 12345), "still") +
                  change(3, when(4, 104, 12345), "decrease") + change(5, when(4, 100, 12345), "end")),
        whenTable(change(0, when(4, day - 1, 12345), "increase") + change(3, when(4, 2, 12346), "decrease") +
                  change(5, when(4, day - 3, 12345), "end")),
        // Another unit rate, steps that are not whole, and an unknown rate code.
        whenTable(change(0, when(2, 10, 12345), "increment") + change(3, when(2, 20, 12345), "end")),
        whenTable(change(0, when(4, 10, 12345), "increment") + change(1, "", "none") + change(2, when(4, 12, 12345), "over") +
                  change(3, when(5, 12, 12345), "increment") + change(5, when(4, 15, 12345), "end")),
        // The last day there is.
        whenTable(change(0, when(4, day - 1, 999999), "increment") + change(5, when(4, 4, 999999), "end")),
    };
    // Each table once more at the largest factor the clip's rate takes, a step from where the
    // sub-frame calculation turns.
    const char* const atTheRate[] = {" halfStep=\"false\" subFrames=\"25\"", " halfStep=\"true\" subFrames=\"12\""};
    // Each LTC row yields two documents, ten rows giving twenty: the row as written, then the same
    // changes under a forced half step and sub-frame factor.
    std::vector<std::string> documents;
    for (std::size_t i = 0; i < sizeof ltc / sizeof ltc[0]; ++i) {
        // The remainder lets the two lists differ in length, but tables beyond the number of LTC
        // rows would not be reached. There are ten of each now, so each table is used with one
        // row; a new table needs a new row as well.
        const std::string& others = tables[i % (sizeof tables / sizeof tables[0])];
        documents.push_back(head + "<LtcChangeTable " + ltc[i].table + ">" + ltc[i].changes + "</LtcChangeTable>\n" + tail +
                            others + "</NonRealTimeMeta>\n");
        // Keeps only the rate attribute, so that the appended attributes do not repeat ones the
        // row already has, as a repeated attribute is not well-formed XML. For the first row this
        // leaves tcFps="25". A row with nothing but the rate has no space, find gives npos, and
        // substr keeps the whole string.
        std::string fps = ltc[i].table;
        fps = fps.substr(0, fps.find(' '));
        // Even rows get no half step with 25 sub-frames, odd rows a half step with 12. The row's
        // own changes stay, so row 1 runs its still, increase and decrease changes again with
        // tcFps="25" halfStep="true" subFrames="12".
        documents.push_back(head + "<LtcChangeTable " + fps + atTheRate[i % 2] + ">" + ltc[i].changes + "</LtcChangeTable>\n" +
                            tail + others + "</NonRealTimeMeta>\n");
    }
    return documents;
}

// Media profiles and edit lists with their optional parts, for the clip folders.
std::vector<std::string> profileDocuments(const std::string& umid) {
    // The first profile fills in many optional attributes and then lists the same clip file again
    // with a duration of 0 and no UMID, so the reader meets two materials with one address. The
    // second has an empty system kind and no materials at all.
    return {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<MediaProfile xmlns=\"urn:schemas-lumbraMedia:mediaProfile\" createdAt=\"2026-01-01T00:00:00Z\" version=\"2.30\" baseUri=\"./\">\n"
        "<Properties><System systemId=\"0123\" systemKind=\"QORVA\" masterVersion=\"1.0\"/>"
        "<Attached mediaId=\"M\" mediaKind=\"disc\" mediaName=\"N\"/><Metadata type=\"t\"/></Properties>\n"
        "<Contents>\n<Material uri=\"./Clip/C0001/C0001.MXF\" type=\"MXF\" fps=\"50i\" dur=\"6\" ch=\"8\" videoCh=\"1\" fileSize=\"4294967295\" "
        "date=\"2026-01-01T00:00:00Z\" videoType=\"MPEG2HD50_CBR_1920_1080_422P@HL\" "
        "videoAvgRate=\"50Mbps\" audioType=\"LPCM24\" audioAvgRate=\"1152kbps\" aspectRatio=\"16:9\" pixelAspect=\"1:1\" "
        "displayArea=\"1920x1080\" activeArea=\"1920x1080\" flip=\"none\" offset=\"0\" umid=\"" + umid + "\">\n"
        "<Component uri=\"./Clip/C0001/C0001M01.XML\" type=\"NRT\" umid=\"" + umid + "\"/>\n"
        "<Proxy uri=\"./Sub/C0001S01.MXF\" type=\"MXF\" offset=\"1\"/>\n<RelevantInfo uri=\"./Clip/C0001/C0001R01.BIM\" type=\"RTM\"/>\n"
        "</Material>\n<Material uri=\"./Clip/C0001/C0001.MXF\" type=\"MXF\" fps=\"25p\" dur=\"0\"/>\n</Contents>\n</MediaProfile>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MediaProfile xmlns=\"urn:schemas-lumbraMedia:mediaProfile\" version=\"2.30\">"
        "<Properties><System systemId=\"0\" systemKind=\"\"/></Properties><Contents/></MediaProfile>\n",
    };
}

std::vector<std::string> editListDocuments(const std::string& umid) {
    // The URN form of the clip's UMID. The lists mix it with the plain file name C0001.MXF, so
    // both ways of naming a source are covered.
    const std::string ref = "urn:smpte:umid:" + umid;
    // The positions sit at the edges of the six-frame clip. In the first list one reference ends
    // at count=6, the clip's length, and the last one ends at count=7, one past it. In the second
    // list clipBegin is 23:59:59:24, frame 2159999 at 25 frames a second, and so comes after
    // clipEnd at count=1.
    return {
        "<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.10:editList\" umid=\"" + umid + "\">"
        "<head><trackBuffer video=\"1\" audio=\"8\"/><initialBuffer video=\"0\" audio=\"4294967295\"/><meta name=\"n\" content=\"c\"/>"
        "<metadata type=\"t\"><ref src=\"C0001M01.XML\" type=\"NRT\"/></metadata></head>"
        "<body><par systemComponent=\"s\"><switch><ref src=\"" + ref + "\" begin=\"count=0\" clipBegin=\"count=0\" clipEnd=\"count=6\" "
        "type=\"t\" soundLevel=\"-3.50dB\"/></switch>"
        "<video src=\"" + ref + "\" begin=\"smpte-25=00:00:00:00\" clipBegin=\"smpte-25=00:00:00:01\" clipEnd=\"smpte-25=00:00:00:05\" "
        "type=\"t\" aspectRatio=\"16:9\" decBegin=\"count=0\" decEnd=\"count=6\" preDecDur=\"0\" postDecDur=\"1\"/>"
        "<audio src=\"" + ref + "\" begin=\"count=1\" clipBegin=\"count=1\" clipEnd=\"count=2\" trackSrc=\"CH1;CH2\" trackDst=\"CH2;CH1\" "
        "soundLevel=\"80%\"/><metastream src=\"" + ref + "\" begin=\"count=0\" clipBegin=\"count=0\" clipEnd=\"count=1\" type=\"t\"/>"
        "<ref src=\"C0001.MXF\" begin=\"count=5\" clipBegin=\"count=5\" clipEnd=\"count=7\"><animate attributeName=\"soundLevel\" from=\"0%\" to=\"100%\" begin=\"count=0\" end=\"count=1\" calcMode=\"discrete\"/></ref>"
        "</par></body></smil>",
        "<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.10:editList\"><body><par><ref src=\"C0001.MXF\" begin=\"count=4294967295\" "
        "clipBegin=\"smpte-25=23:59:59:24\" clipEnd=\"count=1\"/></par></body></smil>",
    };
}

// Real-time metadata with the camera sets, frame by frame, for the side-file readers.
std::vector<std::string> realTimeDocuments(const std::string& umid) {
    // Three frames: one with both attributes, one with neither, and one at the largest 32-bit
    // frame count, whose LTC word has its bits all set.
    const std::string frames = "<Frame frameCount=\"0\" ltc=\"00000010\" umid=\"" + umid + "\"/><Frame frameCount=\"1\"/>"
                               "<Frame frameCount=\"4294967295\" ltc=\"FFFFFFFF\"/>";
    // A camera entry with one item in each of two sets, then an entry for frame 5 that holds no
    // set at all.
    const std::string camera = "<CameraMeta frameCount=\"0\"><CameraUnitMetadataSet><Item tag=\"810B\" value=\"0320\"/></CameraUnitMetadataSet>"
                               "<LensUnitMetadataSet><Item tag=\"8000\" value=\"00\"/></LensUnitMetadataSet></CameraMeta>"
                               "<CameraMeta frameCount=\"5\"/>";
    const std::string ancillary = "<AncillaryPacket frameCount=\"0\" lineNumber=\"9\" did=\"43\" sdid=\"05\" payload=\"0102\"/>";
    // The end of the namespace goes with the content: cameraMeta adds the camera entries, s436m
    // the ancillary packet, and the fourth document has both. The two with s436m leave out the
    // targetMaterial attribute.
    return {
        "<RealTimeMeta xmlns=\"urn:schemas-lumbraMedia:realTimeMeta\" targetMaterial=\"" + umid + "\">" + frames + "</RealTimeMeta>",
        "<RealTimeMeta xmlns=\"urn:schemas-lumbraMedia:realTimeMeta:cameraMeta\" targetMaterial=\"" + umid + "\">" + frames + camera +
            "</RealTimeMeta>",
        "<RealTimeMeta xmlns=\"urn:schemas-lumbraMedia:realTimeMeta:s436m\">" + frames + ancillary + "</RealTimeMeta>",
        "<RealTimeMeta xmlns=\"urn:schemas-lumbraMedia:realTimeMeta:cameraMeta:s436m\">" + frames + camera + ancillary + "</RealTimeMeta>",
    };
}

// Clip folders: a flag byte, then the NRT file, the media profile and the edit list.
std::vector<std::string> companionSeeds(const std::string& testdata) {
    // The same call the clip-folder target makes for the clip it lays out, so the two agree on the
    // UMID without a constant kept in both places.
    const std::string umid = fuzzsupport::companionClip().umid;
    // Eight ports, for tracks CH1 to CH8, to match numOfChannel="8" in the document below. The
    // count and this loop have to change together.
    std::string ports;
    for (int i = 1; i <= 8; ++i)
        ports += "<AudioRecPort port=\"DIGITAL-KTX\" audioCodec=\"LPCM24\" trackDst=\"CH" + std::to_string(i) + "\"/>\n";
    // A document in agreement with the companion clip: its UMID, its 6 frames, and an LTC table
    // that runs from 00000010 at frame 0 to 05000010 at frame 5, the last one. The input thus gets
    // past the basic comparisons and on to the later ones.
    const std::string nrt =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.10\" "
        "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.10\" lastUpdate=\"2026-01-01T00:00:00Z\">\n"
        "<TargetMaterial umidRef=\"" + umid + "\"/>\n<Duration value=\"6\"/>\n"
        "<LtcChangeTable tcFps=\"25\" halfStep=\"false\">\n"
        "<LtcChange frameCount=\"0\" value=\"00000010\" status=\"increment\"/>\n"
        "<LtcChange frameCount=\"5\" value=\"05000010\" status=\"end\"/>\n</LtcChangeTable>\n"
        "<CreationDate value=\"2026-01-01T00:00:00Z\"/>\n"
        "<KeyFrame frameCount=\"2\"/>\n"
        "<BodyUmidBasicChangeTable><BodyUmidBasicChange frameCount=\"0\" value=\"" + umid +
        "\" status=\"start\"/></BodyUmidBasicChangeTable>\n"
        "<BodyUmidWhenChangeTable><BodyUmidWhenChange frameCount=\"0\" value=\"0000000000000000\" status=\"none\"/>"
        "</BodyUmidWhenChangeTable>\n"
        "<VideoFormat>\n<VideoRecPort port=\"DIGITAL-COMPONENT\"/>\n"
        "<VideoFrame videoCodec=\"MPEG2HD50CBR_1920_1080_422P@HL\" formatFps=\"50i\"/>\n"
        "<VideoLayout pixel=\"1920\" numOfVerticalLine=\"1080\" aspectRatio=\"16:9\"/>\n</VideoFormat>\n"
        "<AudioFormat numOfChannel=\"8\">\n" + ports + "</AudioFormat>\n"
        "<Device manufacturer=\"V\" modelName=\"M\" serialNo=\"1\"/>\n"
        "<RecordingMode type=\"normal\"/>\n"
        "<AcquisitionRecord><Group name=\"G\" frameCount=\"1\"><Item name=\"n\" value=\"v\"/></Group></AcquisitionRecord>\n"
        "<RelevantFiles><RelatedTo file=\"C0002.MXF\" rel=\"angle2\"/></RelevantFiles>\n"
        "<SubStream codec=\"AVC_640_360_MAIN@L30\" avgRate=\"3Mbps\" formatFps=\"50i\" aspectRatio=\"16:9\"/>\n"
        "</NonRealTimeMeta>\n";
    const std::string profile =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<MediaProfile xmlns=\"urn:schemas-lumbraMedia:mediaProfile\" createdAt=\"2026-01-01T00:00:00Z\" version=\"2.30\">\n"
        "<Properties><System systemId=\"0123\" systemKind=\"QORVA\" masterVersion=\"1.0\"/></Properties>\n"
        "<Contents>\n<Material uri=\"./Clip/C0001/C0001.MXF\" type=\"MXF\" fps=\"50i\" dur=\"6\" umid=\"" + umid + "\">\n"
        "<Proxy uri=\"./Sub/C0001S01.MXF\" type=\"MXF\"/>\n</Material>\n"
        "<Material uri=\"./Clip/C0002/C0002.MXF\" type=\"MXF\" fps=\"50i\" dur=\"25\"/>\n</Contents>\n</MediaProfile>\n";
    // The two references join without a gap: the first plays frames 1 up to 5, four frames, and
    // the second begins at count=4. One names the clip by file, the other by UMID, and the second
    // mixes frame counts with timecode.
    const std::string edl =
        "<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.10:editList\"><body><par>"
        "<ref src=\"C0001.MXF\" begin=\"count=0\" clipBegin=\"count=1\" clipEnd=\"count=5\"/>"
        "<ref src=\"urn:smpte:umid:" + umid + "\" begin=\"count=4\" clipBegin=\"smpte-25=00:00:00:00\" clipEnd=\"smpte-25=00:00:00:04\"/>"
        "</par></body></smil>";
    // Built with an explicit length, because a "\0" literal would turn into an empty string and
    // the parts would run together.
    const std::string nul(1, '\0');
    std::vector<std::string> seeds;
    const auto profiles = profileDocuments(umid);
    const auto edits = editListDocuments(umid);
    int n = 0;
    for (const std::string& document : tableDocuments(umid)) {
        // Bit 0 lays the clip beside the NRT file, and bit 1 hands over the profile's path.
        // Documents 3, 7, 11 and so on get 2 and are checked with no clip there; the others get 3.
        const char flags = static_cast<char>(n % 4 == 3 ? 2 : 3);  // with the clip; the profile given or searched for
        // The profile and the edit list rotate with the same counter. As both lists have two
        // entries, the even documents get the first of each and the odd ones the second.
        seeds.push_back(std::string(1, flags) + document + nul + profiles[n % profiles.size()] + nul + edits[n % edits.size()]);
        ++n;
    }
    seeds.push_back(std::string(1, '\3') + nrt + nul + profiles[0] + nul + edits[0]);
    // These reach the flag values and part counts the loop does not: 1 has the clip but leaves the
    // profile to be searched for, and 0 has neither. A seed may stop early, since the target takes
    // missing parts as empty and then writes no file for the profile or the edit list.
    for (std::string seed : {std::string(1, '\1') + nrt + nul + profile,
            std::string(1, '\2') + nrt + nul + profile + nul + edl,
            std::string(1, '\2') + readFile(testdata + "/C0001M01.XML") + nul + readFile(testdata + "/MEDIAPRO.XML") + nul +
                readFile(testdata + "/C0001E01.SMI"),
            std::string(1, '\0') + readFile(testdata + "/C0001M01.XML")})
        seeds.push_back(seed);
    return seeds;
}

// A parser-selecting byte (as the values target numbers them), then the text.
std::vector<std::string> valueSeeds() {
    // Several pairs share a first byte to give one parser different spellings: byte 10 gets a
    // timecode, count=120fr and count=7frames. 4294967295 is the largest unsigned 32-bit value.
    const std::pair<char, const char*> values[] = {
        {0, "true"}, {1, "OK"}, {0x11, "none"}, {2, "increment"}, {3, "start"}, {4, "4294967295"}, {5, "-1"},
        {6, "unknown"}, {6, "48000"}, {7, "0A1b2C"}, {8, "2016-01-25T10:00:00+09:00"}, {8, "2016-01-25T10:00:00.5Z"},
        {9, "smpte-30-drop"}, {10, "smpte-25=01:02:03:04"}, {10, "count=120fr"}, {10, "count=7frames"},
        {11, "060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1"},
        {12, "urn:smpte:umid:060A2B340101010501010D4313000000C6A5B2D0A1B211E2A2D40800274531C1"},
        {13, "06.0A.2B.34.01.01.01.05.01.01.0D.43.13.00.00.00.C6.A5.B2.D0.A1.B2.11.E2.A2.D4.08.00.27.45.31.C1"},
        {14, "2026-01-01T00:00:00Z"},
    };
    std::vector<std::string> seeds;
    // The byte goes in through the count constructor because the first pair's is 0, which a C
    // string could not carry.
    for (const auto& v : values) seeds.push_back(std::string(1, v.first) + v.second);
    // LTC words with 25/1 and 30000/1001.
    seeds.push_back(std::string("\x0f\x10\x20\x30\x01\0\0\0\x19\0\0\0\x01", 13));
    // The explicit length of 13 keeps the zero bytes inside the literal: one selecting byte, four
    // for the LTC word, four for each half of the rate. Here 00 00 75 30 is 30000 and 00 00 03 e9
    // is 1001, both big-endian.
    seeds.push_back(std::string("\x0f\x45\x59\x59\x23\0\0\x75\x30\0\0\x03\xe9", 13));
    return seeds;
}

std::vector<std::string> checksumSeeds() {
    // 32 digits, so each sum is 16 bytes. The seeds below vary what surrounds them: colon, equals
    // sign or space as separator, lower or upper case labels, LF or CRLF line ends, and a title
    // line in front.
    const std::string digits = "00112233445566778899aabbccddeeff";
    return {"video: " + digits + "\naudio: " + digits + "\ndata: " + digits + "\n",
            "VIDEO=" + digits + "\r\nAUDIO=00000000000000000000000000000000\r\n", "title line\nvideo " + digits + "\n"};
}

// Edit rate, bit rate, width, height, then scan, profile_idc, constraint flags and class.
std::vector<std::string> avcIntraSeeds() {
    // Interlaced rows carry the height of one field, so 1080 lines appear as 540. The last row has
    // zero bit rate, size, constraint flags and class, for the path where no entry fits.
    const struct {
        std::uint32_t numerator, denominator, bitRate, width, height;
        std::uint8_t progressive, profile, constraints, avcClass;
    } rows[] = {
        {25, 1, 111820800, 1920, 540, 0, 110, 0x10, 100}, {25, 1, 54000000, 1440, 540, 0, 110, 0x10, 50},
        {50, 1, 111820800, 1280, 720, 1, 122, 0x10, 100}, {30000, 1001, 226000000, 1920, 1080, 1, 122, 0x10, 200},
        {50, 1, 500000000, 3840, 2160, 1, 122, 0x10, 0},  {24000, 1001, 0, 0, 0, 1, 100, 0, 0},
    };
    std::vector<std::string> seeds;
    for (const auto& r : rows) {
        Bytes b;
        // Five big-endian 32-bit values and then four single bytes, 24 in all, in the order in
        // which the target's cursor takes them. A change of order here or there would still run
        // but feed the rules the wrong fields.
        for (std::uint32_t v : {r.numerator, r.denominator, r.bitRate, r.width, r.height}) boxwriter::put32(b, v);
        b.insert(b.end(), {r.progressive, r.profile, r.constraints, r.avcClass});
        seeds.push_back(text(b));
    }
    return seeds;
}

// The frames target's head: the codec byte and the 24-bit length to pad to.
std::string frameSeed(std::uint8_t codec, std::uint32_t padTo, const Bytes& element) {
    // The length is big-endian in three bytes: 511976 becomes 07 CF E8. With 0 the element is used
    // as it is, since the target only ever pads and does not cut.
    Bytes b{codec, std::uint8_t(padTo >> 16), std::uint8_t(padTo >> 8), std::uint8_t(padTo)};
    b.insert(b.end(), element.begin(), element.end());
    return text(b);
}

// A 16-byte header. The tag must point at four readable bytes, which need not end in NUL, as
// exactly four are copied; bytes not set below stay zero.
Bytes rawHeader(const char* tag, std::uint32_t width, std::uint32_t codedHeight) {
    Bytes frame(16, 0);
    std::copy(tag, tag + 4, frame.begin());
    // Both sizes are big-endian 16-bit fields, so a width of 1312 gives 05 20 and a height of 540
    // gives 02 1C. Larger values than 65535 would lose their upper bits.
    frame[8] = std::uint8_t(width >> 8), frame[9] = std::uint8_t(width);
    frame[10] = std::uint8_t(codedHeight >> 8), frame[11] = std::uint8_t(codedHeight);
    // The codes come to 0x350. Their upper part shares byte 14 with the 3 shifted up by five,
    // which makes 63, and the low eight bits fill byte 15 with 50.
    const unsigned codes = 3u << 8 | 1u << 6 | 1u << 4;
    frame[14] = std::uint8_t(3u << 5 | codes >> 8);
    frame[15] = std::uint8_t(codes);
    return frame;
}

Bytes vralHeader(std::uint32_t width, std::uint32_t halfHeight, unsigned groupForm) {
    mxfsynth::BitWriter w;
    // The fields are not byte-sized one by one, but the fixed part adds up to 384 bits, or 48
    // bytes. A changed width must be made up for in a neighbour, or what follows shifts.
    w.put(0x534252, 24), w.put(0x7a, 8), w.put(1, 4), w.put(0, 12), w.put(0, 16);
    w.put(width, 16), w.put(halfHeight, 16), w.put(0, 19), w.put(0, 3), w.put(groupForm, 10);
    for (std::uint32_t r : {100, 50, 0, 0, 0, 0}) w.put(r, 24);
    w.put(0, 24), w.put(0, 44), w.put(0, 44);
    // A groupForm of 0 gives one group of five values, 1008 gives two groups of nine, and another
    // nonzero value two groups of five. A group takes 1 + 3n bytes, so the header is 48 + 16 = 64
    // bytes for 0 and 48 + 2 * 28 = 104 for 1008.
    const unsigned groups = 1 + (groupForm ? 1 : 0), n = groupForm == 1008 ? 9 : 5;
    for (unsigned g = 0; g < groups; ++g) {
        w.put(0, 5), w.put(5, 3);
        for (unsigned i = 0; i < n; ++i) w.put(0x123456, 24);
    }
    return w.bytes;
}

// One studio-profile field: sequence and object heads, the video object layer, then slices.
Bytes studioField(bool progressive, unsigned width, unsigned height) {
    // The fixed start: each 00 00 01 is a start code prefix, and the byte after it tells which
    // head follows. The layer's own start code comes next, through the bit writer, because the
    // fields behind it are not whole bytes.
    Bytes out{0, 0, 1, 0xB0, 0xE1, 0xFF, 0, 0, 1, 0xB5, 0x01, 0xFF, 0, 0, 1, 0x00};
    mxfsynth::BitWriter w;
    w.put(0x00000120, 32);
    w.put(1, 1), w.put(0x0E, 8), w.put(0, 4), w.put(0, 2), w.put(0, 4);
    w.put(progressive, 1), w.put(0, 1), w.put(2, 2), w.put(10, 4);
    // The single 1 bits around width and height are marker bits, which keep long runs of zeros
    // from imitating a start code. The sizes have 14 bits each, so 16383 is the largest that fits.
    w.put(1, 1), w.put(width, 14), w.put(1, 1), w.put(height, 14), w.put(1, 1);
    w.put(1, 4), w.put(3, 4);
    // The bit rate is counted in units of 400 bits a second, here 1100000. It is written as two
    // 15-bit halves, 33 and 18656, each followed by a marker bit.
    const std::uint64_t units = 440000000 / 400;
    w.put(units >> 15, 15), w.put(1, 1), w.put(units & 0x7fff, 15), w.put(1, 1);
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    // The number of 16 by 16 macroblocks, rounded up in both directions. For 1920 by 1080
    // progressive that is 68 * 120 = 8160; an interlaced field has half the lines, so 34 * 120 =
    // 4080.
    const unsigned mbs = ((progressive ? height : height / 2) + 15) / 16 * ((width + 15) / 16);
    // Counts the bits needed for the highest macroblock number, as the width of the slice address
    // depends on the picture size: 13 bits for 8159, 12 for 4079.
    unsigned bits = 0;
    for (unsigned v = mbs - 1; v; v >>= 1) ++bits;
    // A slice at the first macroblock, one inside and one at the last. The fixed 1000 needs a
    // picture of more than 1000 macroblocks to be in range, which both callers' 1920 by 1080
    // gives.
    for (std::uint32_t slice : {0u, 1000u, mbs - 1}) {
        out.insert(out.end(), {0, 0, 1, 0xB7});
        mxfsynth::BitWriter s;
        s.put(slice, bits);
        // Fills the address up to a whole byte with ones: three after 13 bits, four after 12. The
        // outer remainder turns the 8 of an already aligned address into 0.
        s.put(0x3ff, (8 - bits % 8) % 8);
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        // Filler in place of coded data. It has no zero bytes, so no start code can appear inside
        // it.
        out.insert(out.end(), 40, 0xA5);
    }
    return out;
}

std::vector<std::string> frameSeeds(const std::string& work) {
    std::vector<std::string> seeds;
    try {
        // The try block confines a failure to this seed: a message goes to stderr and the other
        // frames are still made.
        const auto dv = mxfsynth::makeEssence(mxfsynth::EssenceKind::Dv625i25, 1, work);
        if (!dv.frames.empty()) seeds.push_back(frameSeed(0, 0, dv.frames.front().data));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_seeds: no DV frame: %s\n", error.what());
    }
    // VC-3 of a compression ID of the table and of a small DNxHR size; ProRes of two flavours.
    const struct {
        std::uint8_t codec;
        const char* name;
        std::vector<std::string> args;
    } encoded[] = {
        {1, "vc3hd.bin", {"-s", "1920x1080", "-c:v", "dnxhd", "-b:v", "120M", "-pix_fmt", "yuv422p"}},
        {1, "vc3lb.bin", {"-s", "256x144", "-c:v", "dnxhd", "-profile:v", "dnxhr_lb", "-pix_fmt", "yuv422p"}},
        {2 | 3 << 3 | 1 << 6, "prores.bin", {"-s", "1920x1080", "-c:v", "prores_ks", "-profile:v", "3"}},
        {2, "proxy.bin", {"-s", "64x64", "-c:v", "prores_ks", "-profile:v", "0"}},
    };
    for (const auto& e : encoded) {
        // The options common to the runs. Order counts for ffmpeg: options apply to the file named
        // after them, so the codec options come after the input and the output path has to be
        // last.
        std::vector<std::string> args{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=rate=25",
                                      "-frames:v", "1", "-flags:v", "+bitexact"};
        args.insert(args.end(), e.args.begin(), e.args.end());
        // The rawvideo format writes the coded frame alone, with no container around it, which is
        // what the frame parsers expect as an element.
        args.insert(args.end(), {"-f", "rawvideo", work + "/" + e.name});
        if (mxfsynth::runProgram(args) != 0) {
            std::fprintf(stderr, "make_seeds: ffmpeg could not make %s\n", e.name);
            // A missing encoder, or no ffmpeg at all, leaves out this one seed and the loop goes
            // on.
            continue;
        }
        const std::string bytes = readFile(work + "/" + e.name);
        seeds.push_back(frameSeed(e.codec, 0, Bytes(bytes.begin(), bytes.end())));
    }
    // The file holds just 20 bytes, the four of the head and the 16 of the header; the target pads
    // the element with zeros to 511976, so a full-sized frame costs almost nothing in the corpus.
    seeds.push_back(frameSeed(3, 511976, rawHeader("SBRb", 1312, 540)));
    // A header with a zero tag. The temporary string lives until the end of the statement, so the
    // pointer stays valid while rawHeader copies its four bytes.
    seeds.push_back(frameSeed(3, 64, rawHeader(std::string(4, '\0').c_str(), 4096, 2160)));
    seeds.push_back(frameSeed(4, 0, vralHeader(4096, 1080, 0)));
    seeds.push_back(frameSeed(4, 0, vralHeader(4096, 1080, 1008)));
    seeds.push_back(frameSeed(5, 0, studioField(true, 1920, 1080)));
    // An interlaced frame is one element with two fields back to back, each with heads of its own.
    Bytes interlaced = studioField(false, 1920, 1080);
    // A second vector, because insert must not be given iterators into the vector it is growing.
    const Bytes second = studioField(false, 1920, 1080);
    interlaced.insert(interlaced.end(), second.begin(), second.end());
    seeds.push_back(frameSeed(5, 0, interlaced));
    return seeds;
}

// ANC data elements (the element reader's selector first) carrying an acquisition metadata
// packet with a camera set; the pixel aspect item.
std::vector<std::string> ancSeeds() {
    const auto element = [](std::uint8_t didSet, const Bytes& set) {
        Bytes payload{0x43, 0x05, std::uint8_t(set.size() + 1), didSet};
        payload.insert(payload.end(), set.begin(), set.end());
        Bytes v;
        mxfsynth::ByteWriter w(v);
        w.u16(1), w.u16(9), w.u8(0x01), w.u8(0x04);
        // The payload's size is written twice: as the 16-bit sample count, then as the item count
        // of the array, whose items are 1 byte each. Both come from the same vector and so agree.
        w.u16(std::uint16_t(payload.size()));
        w.u32(std::uint32_t(payload.size())), w.u32(1);
        w.bytes(payload);
        return v;
    };
    Bytes user, camera;
    {
        mxfsynth::ByteWriter sw(user);
        sw.bytes({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0c, 0x02, 0x01, 0x01, 0x7f, 0x01, 0x00, 0x00});
        // The length of 20 covers one item: two bytes of tag, two of length and the 16 of the
        // value below. It is a literal and has to follow a change of the value.
        sw.ber(20, 1), sw.u16(0xe000), sw.u16(16);
        sw.bytes({0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1c, 0x20, 0x50, 0x00, 0x02, 0xf0, 0xc0, 0x11, 0x81});
    }
    {
        mxfsynth::ByteWriter sw(camera);
        sw.bytes({0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0c, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x00});
        // The length of 10 covers two items: the first takes 2 + 2 + 2 bytes and has the value
        // 800, the second is a tag with a length of 0 and no value.
        sw.ber(10, 1), sw.u16(0x810b), sw.u16(2), sw.u16(800), sw.u16(0x8106), sw.u16(0);
    }
    const auto selected = [](std::uint8_t selector, const Bytes& b) { return std::string(1, char(selector)) + text(b); };
    const Bytes one = element(0x01, user), more = element(0x01, camera);
    // Joins both elements into one with two packets. The packet count is the element's first two
    // bytes, so setting the second of them to 2 corrects it, and the appended element goes in
    // without its own count.
    Bytes two = one;
    two[1] = 2;
    two.insert(two.end(), more.begin() + 2, more.end());
    // Selector 0 gets whole elements with one or two packets, selector 1 the same packet data
    // without the leading two-byte count, and selector 2 just two bytes.
    return {selected(0, one), selected(0, more), selected(0, two), selected(1, Bytes(more.begin() + 2, more.end())),
            selected(2, Bytes{0x10, 0x09})};
}

// Timed metadata samples: the local set head, timecode and UMID items, then an acquisition set.
std::vector<std::string> realtimeSeeds() {
    // An item is a 16-bit tag, a 16-bit length and the value, so it adds four bytes to its value,
    // which may have at most 65535.
    const auto item = [](std::uint16_t tag, const Bytes& value) {
        Bytes b;
        boxwriter::put16(b, tag);
        boxwriter::put16(b, value.size());
        b.insert(b.end(), value.begin(), value.end());
        return b;
    };
    // The first field counts the eight bytes of the head as well as the items, the third counts
    // the sets alone. With both items (20 + 36 bytes) and the 26-byte camera set the head is 00 40
    // 00 00 00 1A 00 00.
    const auto sample = [](const Bytes& items, const Bytes& sets) {
        Bytes b;
        boxwriter::put16(b, 8 + items.size());
        boxwriter::put16(b, 0);
        boxwriter::put16(b, sets.size());
        boxwriter::put16(b, 0);
        b.insert(b.end(), items.begin(), items.end());
        b.insert(b.end(), sets.begin(), sets.end());
        return b;
    };
    const Bytes timecode{0x40, 10, 0, 0, 0, 3, 0, 25, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
    // Only the first 15 bytes are spelled out; the resize fills the rest up to 32 with 0x11.
    Bytes umid = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x13, 0x00, 0x00, 0x00};
    umid.resize(32, 0x11);
    // The set's length is in long form, 83 00 00 06, and covers one item: tag 810b, length 2,
    // value 0320, which is the same 800 that ancSeeds puts in its camera set.
    Bytes camera{0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0c, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x00,
                 0x83, 0x00, 0x00, 0x06, 0x81, 0x0b, 0x00, 0x02, 0x03, 0x20};
    Bytes items = item(0xF001, timecode);
    const Bytes umidItem = item(0xF002, umid);
    items.insert(items.end(), umidItem.begin(), umidItem.end());
    // Three mixes: items with a set, items alone, and a set alone, where the first field of the
    // head is just 8.
    return {text(sample(items, camera)), text(sample(item(0xF001, timecode), {})), text(sample({}, camera))};
}

}  // namespace

// Returns 2 for a wrong command line, 1 when a folder or file cannot be made, and 0 otherwise.
// Seeds missing for want of ffmpeg are reported on stderr but do not change the result.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::string root = argv[1];
    std::error_code error;
    // Clears the old corpora first, as this run may write fewer files than the last and stale
    // seeds would otherwise stay among the new. Whatever path is given is deleted with its
    // contents, so it must be a folder kept for this purpose.
    std::filesystem::remove_all(root, error);
    for (const char* corpus : {"mxf", "xml", "avc", "mpeg2", "mp4", "wxml", "mov", "companion", "values", "sum",
                               "avcintra", "frames", "anc", "rtmd", "work", "clip", "component"})
        std::filesystem::create_directories(root + "/" + corpus, error);
    if (error) {
        std::fprintf(stderr, "make_seeds: cannot make %s: %s\n", root.c_str(), error.message().c_str());
        return 1;
    }
    const std::string work = root + "/work";
    int n = 0;
    // A preset's place in kPresets numbers its file: preset0.mxf is D10_50_625i25. A new preset
    // put in the middle renames the ones after it.
    for (auto id : kPresets)
        if (!writeFile(root + "/mxf/preset" + std::to_string(n++) + ".mxf", text(shortClip(id, {})))) return 1;
    // For the clip writer's intake: clips with a system item in every package, plain and wrapped.
    n = 0;
    // The counter is shared by plain and wrapped files, so the names run clip0, wrapped1, clip2,
    // clip3; only the D-10 clip is also written in wrapped form.
    for (auto id : {mxfsynth::PresetId::D10_50_625i25, mxfsynth::PresetId::Mpeg2HD_1080i25,
                    mxfsynth::PresetId::Dv_625i25}) {
        mxfsynth::PresetOptions options;
        options.systemItem = true;
        if (id == mxfsynth::PresetId::Dv_625i25) options.index = mxfsynth::IndexPlacement::HeaderCBE;
        std::string clip = text(shortClip(id, options));
        if (!writeFile(root + "/clip/clip" + std::to_string(n++) + ".mxf", clip)) return 1;
        if (id != mxfsynth::PresetId::D10_50_625i25) continue;
        // The wrapped layer: its start marker, then the clip as one item of MXF bytes.
        auto wrapKey = [](char kind) {
            // Thirteen given bytes and three zeros make a 16-byte key. Only the ninth byte differs
            // between the two keys used below: 0x10 for the start marker, 0x12 for the item that
            // holds the clip.
            std::string k = {'\x06', '\x0e', '\x2b', '\x3e', '\x01', '\x01', '\x01', '\x1f', kind,
                             '\x01', '\x01', '\x01', '\x01'};
            k.append(3, '\0');
            return k;
        };
        std::string wrapped = wrapKey('\x10');
        // The marker has no value, so its length is a single zero byte.
        wrapped.push_back('\0');
        wrapped += wrapKey('\x12');
        // 0x84 announces four length bytes, and the loop writes them highest first: a clip of
        // 0x12345 bytes gives 00 01 23 45. The length is that of the whole clip, which follows
        // unchanged.
        wrapped.push_back('\x84');
        for (int i = 3; i >= 0; --i) wrapped.push_back(static_cast<char>((clip.size() >> (8 * i)) & 0xFF));
        wrapped += clip;
        if (!writeFile(root + "/clip/wrapped" + std::to_string(n++) + ".mxf", wrapped)) return 1;
    }
    // For the writer's import: clips cut inside their footer pack area, as a cut clip reaches the
    // footer pack with fewer than 512 bytes.
    n = 0;
    for (auto id : {mxfsynth::PresetId::D10_50_625i25, mxfsynth::PresetId::Mpeg2HD_1080i25}) {
        const Bytes b = shortClip(id, {});
        // Only 14 of the key's 16 bytes are compared, since the next one tells whether the footer
        // is closed and complete and may vary.
        static const unsigned char footerKey[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                                    0x0D, 0x01, 0x02, 0x01, 0x01, 0x04};
        std::size_t at = b.size();
        // Searches from the end, as the footer comes after the essence and a match further forward
        // could be chance bytes. The start leaves room for a whole key, and a buffer of 16 bytes
        // or fewer is not searched at all.
        for (std::size_t i = b.size() >= 16 ? b.size() - 16 : 0; i-- > 0;)
            if (std::equal(footerKey, footerKey + 14, b.begin() + static_cast<std::ptrdiff_t>(i))) {
                at = i;
                break;
            }
        // The value b.size() still means no footer was found, so this clip gives no cut files.
        if (at == b.size()) continue;
        // The lengths go from the key with one length byte (17) to one byte short of 512, with two
        // cuts between. The min keeps a cut from passing the end when less than that follows the
        // key.
        for (std::size_t keep : {std::size_t{17}, std::size_t{150}, std::size_t{300}, std::size_t{511}}) {
            const std::size_t end = std::min(b.size(), at + keep);
            if (!writeFile(root + "/mxf/cutfooter" + std::to_string(n++) + ".mxf", std::string(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(end))))
                return 1;
        }
    }
    // For the writer's import: D-10 whose picture an MPEG video descriptor describes.
    {
        mxfsynth::PresetOptions options;
        // The callback changes the preset's model before the file is built. Tracks without a
        // picture descriptor, such as sound, are left alone. A GOP of 1 with no B pictures
        // describes intra-only coding.
        options.editClip = [](mxfsynth::ClipModel& clip) {
            for (mxfsynth::EssenceTrack& t : clip.tracks)
                if (t.picture) {
                    t.picture->kind = mxfsynth::PictureDescriptorKind::MPEG;
                    mxfsynth::MpegProperties intra;
                    intra.maxGOP = 1;
                    intra.maxBPictureCount = 0;
                    t.picture->mpeg = intra;
                }
        };
        if (!writeFile(root + "/mxf/d10_mpeg_descriptor.mxf", text(shortClip(mxfsynth::PresetId::D10_50_625i25, options))))
            return 1;
    }
    // The independent writer's samples, when they are beside the checkout: their header partitions
    // (up to the first content package), as their megabytes of essence would slow every run.
    const char* external = std::getenv("VERIDANE_EXTERNAL_FIXTURES");
    // An environment variable that is unset or empty falls back to the path compiled in.
    const std::string samples = external && *external ? external : VERIDANE_EXTERNAL_FIXTURES;
    // A folder that does not exist sets error and the loop does not run, so the samples are
    // optional.
    for (std::filesystem::directory_iterator it(samples, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".mxf") {
            const std::string bytes = readFile(it->path().string());
            const Bytes whole(bytes.begin(), bytes.end());
            // The prefix ends where the first content package begins; a sample with no essence is
            // kept whole. The _head ending sets these files apart from the presets in the same
            // folder.
            if (!writeFile(root + "/mxf/" + it->path().stem().string() + "_head.mxf",
                           bytes.substr(0, firstContentPackage(whole))))
                return 1;
        }
    // A missing samples folder is no failure, so its error is dropped here and cannot be taken for
    // one of the steps below.
    error.clear();

    n = 0;
    for (const char* document : kDocuments)
        if (!writeFile(root + "/xml/doc" + std::to_string(n++) + ".xml", document)) return 1;
    const std::string testdata = std::string(VERIDANE_SOURCE_DIR) + "/core/sidecar/testdata";
    // Unlike the external samples, this folder has to open: the error is tested after the loop and
    // ends the run. The files keep their own names.
    for (std::filesystem::directory_iterator it(testdata, error), end; !error && it != end; it.increment(error))
        std::filesystem::copy_file(it->path(), root + "/xml/" + it->path().filename().string(), error);
    if (error) {
        std::fprintf(stderr, "make_seeds: cannot copy %s: %s\n", testdata.c_str(), error.message().c_str());
        return 1;
    }

    // A few pictures of each kind: intra, and a long GOP's I, P and B.
    const struct {
        mxfsynth::EssenceKind kind;
        const char* folder;
    } pictures[] = {{mxfsynth::EssenceKind::AvcIntra100_1080i25, "avc"},
                    {mxfsynth::EssenceKind::AvcIntra50_1080i25, "avc"},
                    {mxfsynth::EssenceKind::Mpeg2LongGop1080i25, "mpeg2"},
                    {mxfsynth::EssenceKind::D10_50_625i25, "mpeg2"}};
    // The counter runs on across the kinds, because two kinds share each folder and would
    // overwrite each other's files if it restarted.
    n = 0;
    for (const auto& p : pictures) {
        const auto stream = mxfsynth::makeEssence(p.kind, 4, work);
        for (const auto& frame : stream.frames)
            if (!writeFile(root + "/" + p.folder + "/pic" + std::to_string(n++) + ".bin", text(frame.data))) return 1;
    }

    // MP4: a box-writer skeleton of the movie box walk, and small ffmpeg files of both brands.
    using boxwriter::box;
    using boxwriter::fullBox;
    // Zero-filled bodies for the header boxes, which only need enough bytes to be read past.
    const boxwriter::Bytes zeros24(24), zeros84(84), zeros96(96);
    // The handler type follows four reserved bytes, so vide goes in at offset 4; twelve more
    // reserved bytes bring it to 20.
    boxwriter::Bytes handler(20, 0);
    handler[4] = 'v', handler[5] = 'i', handler[6] = 'd', handler[7] = 'e';
    boxwriter::Bytes entry(78, 0);  // a visual sample entry's fixed part
    // The low byte of the data reference index, after six reserved bytes. The value 1 names the
    // single url entry in dref.
    entry[7] = 1;
    boxwriter::Bytes stsd, elst, dref, table;
    boxwriter::put32(stsd, 1);
    // One edit of duration 25 from media time 0, at rate 1.0 as 16.16 fixed point.
    boxwriter::put32(elst, 1), boxwriter::put32(elst, 25), boxwriter::put32(elst, 0), boxwriter::put32(elst, 0x10000);
    boxwriter::put32(dref, 1);
    // A bare entry count of 0, used for stts, stsc and stco alike. With the eight zero bytes of
    // stsz it describes a track without samples, so the tables agree with one another.
    boxwriter::put32(table, 0);
    const auto skeleton = boxwriter::write({
        box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'}),
        box("moov", {}, {fullBox("mvhd", 0, 0, zeros96),
                         box("trak", {}, {fullBox("tkhd", 0, 3, zeros84), box("edts", {}, {fullBox("elst", 0, 0, elst)}),
                                          box("mdia", {}, {fullBox("mdhd", 0, 0, zeros24), fullBox("hdlr", 0, 0, handler),
                                                           box("minf", {}, {fullBox("vmhd", 0, 1, boxwriter::Bytes(8)),
                                                                            box("dinf", {}, {fullBox("dref", 0, 0, dref, {fullBox("url ", 0, 1)})}),
                                                                            box("stbl", {}, {fullBox("stsd", 0, 0, stsd, {box("avc1", entry)}),
                                                                                             fullBox("stts", 0, 0, table), fullBox("stsc", 0, 0, table),
                                                                                             fullBox("stsz", 0, 0, boxwriter::Bytes(8)),
                                                                                             fullBox("stco", 0, 0, table)})})})})}),
        box("mdat", boxwriter::Bytes(16)),
    });
    const std::string mp4Folder = root + "/mp4";
    if (!writeFile(mp4Folder + "/skeleton.mp4", std::string(skeleton.bytes.begin(), skeleton.bytes.end()))) return 1;
    // ffmpeg picks the container from the file extension, so the same video codec gives an MP4 and
    // a QuickTime file. The movflags of the third make it start with an empty moov and keep its
    // samples in fragments.
    const struct {
        const char* name;
        std::vector<std::string> codec;
    } movies[] = {
        {"avc.mp4", {"-c:v", "libx264", "-c:a", "aac"}},
        {"avc.mov", {"-c:v", "libx264", "-c:a", "pcm_s16le"}},
        {"fragmented.mp4", {"-c:v", "libx264", "-c:a", "aac", "-movflags", "+frag_keyframe+empty_moov"}},
        {"prores.mov", {"-c:v", "prores_ks", "-profile:v", "0", "-c:a", "pcm_s24le"}},
    };
    for (const auto& m : movies) {
        // 0.2 seconds at 25 frames a second is five frames, and a GOP of 2 puts several key frames
        // into them. The bitexact flags keep version strings out of the files, so that repeated
        // runs differ less.
        std::vector<std::string> args{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25",
                                      "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "0.2", "-g", "2",
                                      "-fflags", "+bitexact", "-flags:v", "+bitexact"};
        args.insert(args.end(), m.codec.begin(), m.codec.end());
        args.push_back(mp4Folder + "/" + m.name);
        // Without ffmpeg the skeleton still seeds the target.
        if (mxfsynth::runProgram(args) != 0) std::fprintf(stderr, "make_seeds: ffmpeg could not make %s\n", m.name);
    }
    n = 0;
    for (const char* document : kWriterDocuments)
        if (!writeFile(root + "/wxml/doc" + std::to_string(n++) + ".xml", document)) return 1;
    n = 0;
    for (const auto& movie : movieSeeds())
        if (!writeFile(root + "/mov/movie" + std::to_string(n++) + ".mov", text(movie))) return 1;
    // A tiny ProRes movie with sound, timecode and mdta keys.
    if (mxfsynth::runProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x64:rate=25", "-f", "lavfi",
                              "-i", "sine=sample_rate=48000", "-t", "0.08", "-c:v", "prores_ks", "-c:a", "pcm_s24le",
                              "-timecode", "01:00:00:00", "-fflags", "+bitexact", "-flags:v", "+bitexact", "-movflags",
                              "use_metadata_tags", "-metadata", "com.apple.proapps.reel=R1", root + "/mov/ffmpeg.mov"}) != 0)
        std::fprintf(stderr, "make_seeds: ffmpeg could not make ffmpeg.mov\n");

    {
        // The table documents go into two corpora, as the side-file readers and the writer's own
        // XML parser both take them.
        const std::string umid = fuzzsupport::companionClip().umid;
        if (!writeAll(root + "/xml", "tables", tableDocuments(umid)) || !writeAll(root + "/wxml", "tables", tableDocuments(umid)) ||
            !writeAll(root + "/xml", "profile", profileDocuments(umid)) || !writeAll(root + "/xml", "edits", editListDocuments(umid)) ||
            !writeAll(root + "/xml", "realtime", realTimeDocuments(umid)))
            return 1;
    }
    // frameSeeds still runs ffmpeg in the work folder, so this has to stay ahead of the removal at
    // the end.
    if (!writeAll(root + "/companion", "folder", companionSeeds(testdata)) ||
        !writeAll(root + "/values", "value", valueSeeds()) || !writeAll(root + "/sum", "sum", checksumSeeds()) ||
        !writeAll(root + "/avcintra", "rules", avcIntraSeeds()) || !writeAll(root + "/frames", "frame", frameSeeds(work)) ||
        !writeAll(root + "/anc", "anc", ancSeeds()) || !writeAll(root + "/rtmd", "sample", realtimeSeeds()))
        return 1;
    // The table-of-contents builders' documents, one corpus for all four targets.
    std::filesystem::create_directories(root + "/toc", error);
    n = 0;
    for (const char* document : kTocDocuments)
        if (!writeFile(root + "/toc/doc" + std::to_string(n++) + ".xml", document)) return 1;
    // The disc stand-in's state files: a fresh two-zone disc, a used three-zone one.
    std::filesystem::create_directories(root + "/discfs", error);
    // The first state lists both zones as wholly free, 2048 and 65536 blocks, with the general
    // settings; the second adds a defect, an extent and a fault line and leaves those settings
    // out. The target writes a state it could read and reads it back, so a seed that parses
    // exercises both directions.
    if (!writeAll(root + "/discfs", "state",
                  {"discfs 1\nfsname LMUDFS\nmounted 1\ngeneration 7\nmount 0 0 0 0x53 0 0x0\nzone 0 2048\n"
                   "zone 1 65536\nfree 0 0 2048\nfree 1 0 65536\nrotation 0\nprivileged 0 0\nisolated 0\n"
                   "dirty 0 0\nfsversion 0\nreserved 0 0\n",
                   "discfs 1\nmount 0 0 0 0xd2 1 0x80\nzone 0 64\nzone 1 4096\nzone 2 4096\nfree 1 32 100\n"
                   "defect 1 70 1\nextent 1 0 32 QARIN/CLPR/C0001/C0001V01.MXF\nfault write 2 23 1 0\n"}))
        return 1;
    // For the component writer: edits of the sound component its target makes (flags and a cut,
    // then offset and value triples; see component_writer_fuzz.cpp): none, KAG 256, a 9-byte body
    // length with a leading 01, an index key after the body, a footer with header metadata, a cut
    // inside the body, and a stream of its own bytes.
    if (!writeAll(root + "/component", "edits",
                  {std::string("\x04\0\0", 3), std::string("\x05\0\0\x00\x1a\x01\x00\x1b\x00", 9),
                   std::string("\x03\0\0\x40\x50\x89\x40\x51\x01", 9),
                   std::string("\x04\0\0\x80\x04\x02\x80\x05\x53\x80\x0d\x10\x80\x0e\x01", 15),
                   std::string("\x04\0\0\x80\x3b\x01", 6), std::string("\x01\x60\x00", 3),
                   std::string("\x83\x06\x0e\x2b\x34\x02\x05\x01\x01\x0d\x01\x02\x01\x01\x02\x04\x00\x83\xff\xff\xff", 22)}))
        return 1;
    // The scratch folder is no corpus and would otherwise be left beside them. The result is not
    // tested, so a leftover folder does not turn a finished run into a failed one.
    std::filesystem::remove_all(work, error);
    return 0;
}
