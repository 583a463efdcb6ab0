// Writes the seed corpora of the fuzz targets: short synthesised files of every preset, and small
// sidecar documents of each kind, ffmpeg-made AVC and MPEG-2 pictures, box-writer and ffmpeg-made
// MP4/QuickTime files, small documents for the writer's XML parser, and box-writer QuickTime movies.
// Usage: make_seeds MXF_FOLDER XML_FOLDER AVC_FOLDER MPEG2_FOLDER WORK_FOLDER [MP4_FOLDER WRITER_XML_FOLDER [MOV_FOLDER]]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include "boxwriter/box_writer.h"
#include "mxfsynth/builder.h"
#include "mxfsynth/essence.h"
#include "mxfsynth/presets.h"

namespace {

const mxfsynth::PresetId kPresets[] = {
    mxfsynth::PresetId::D10_50_625i25,       mxfsynth::PresetId::D10_30_625i25,
    mxfsynth::PresetId::Mpeg2HD_1080i25,     mxfsynth::PresetId::Mpeg2HD_720p50,
    mxfsynth::PresetId::Mpeg2HD420_1080i25,  mxfsynth::PresetId::AvcIntra100_1080i25,
    mxfsynth::PresetId::AvcIntra50_1080i25,  mxfsynth::PresetId::AvcIntra4K_2160p50,
    mxfsynth::PresetId::AvcLongGop4K_2160p50, mxfsynth::PresetId::Dv_625i25,
    mxfsynth::PresetId::Proxy,               mxfsynth::PresetId::Raw,
    mxfsynth::PresetId::Mpeg4StudioProfile,
};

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
};

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// QuickTime movies of every atom kind the atom reader knows, with camera metadata items.
std::vector<boxwriter::Bytes> movieSeeds() {
    using namespace boxwriter;
    auto be16 = [](uint64_t v) { Bytes b; put16(b, v); return b; };
    auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    auto entryHead = [&] { return cat({zeros(6), be16(1)}); };
    Bytes video = cat({entryHead(), zeros(16), be16(1920), be16(1080), zeros(14), be16(1), Bytes{3, 'a', 'b', 'c'},
                       zeros(28), be16(24), be16(0xFFFF)});
    Bytes videoExt = write({box("fiel", {1, 0}), box("colr", cat({text("nclc"), be16(1), be16(1), be16(1)})),
                            box("pasp", cat({be32(1), be32(1)})), box("clap", zeros(32))}).bytes;
    Bytes sound = cat({entryHead(), be16(1), zeros(6), be16(2), be16(24), zeros(4), be32(48000u << 16), be32(1),
                       be32(3), be32(6), be32(2)});
    Bytes soundExt = write({box("wave", {}, {box("frma", text("in24")), box("enda", be16(1)), box(std::string(4, '\0'))}),
                            fullBox("chan", 0, 0, cat({be32(0x640001), be32(0), be32(1), zeros(20)}))}).bytes;
    Bytes timecode = cat({entryHead(), be32(0), be32(0), be32(25), be32(1), Bytes{25, 0}});
    Bytes name = write({box("name", cat({be16(2), be16(0), text("R1")}))}).bytes;
    Box stbl = box("stbl", {},
                   {fullBox("stsd", 0, 0, be32(3),
                            {box("apch", cat({video, videoExt, zeros(4)})), box("in24", cat({sound, soundExt})),
                             box("tmcd", cat({timecode, name}))}),
                    fullBox("stts", 0, 0, cat({be32(1), be32(2), be32(1)})),
                    fullBox("stsc", 0, 0, cat({be32(1), be32(1), be32(2), be32(1)})),
                    fullBox("stsz", 0, 0, cat({be32(0), be32(2), be32(10), be32(10)})),
                    fullBox("stco", 0, 0, cat({be32(1), be32(40)})), fullBox("co64", 0, 0, cat({be32(1), zeros(8)}))});
    Box minf = box("minf", {},
                   {fullBox("vmhd", 0, 1, zeros(8)), fullBox("smhd", 0, 0, zeros(4)),
                    box("gmhd", {}, {fullBox("gmin", 0, 0, zeros(12)), box("tmcd", {}, {fullBox("tcmi", 0, 0, cat({zeros(20), Bytes{1, 'f'}}))})}),
                    fullBox("hdlr", 0, 0, cat({text("dhlr"), text("alis"), zeros(12), Bytes{0}})),
                    box("dinf", {}, {fullBox("dref", 0, 0, be32(1), {fullBox("alis", 0, 1)})}), stbl});
    Box trak = box("trak", {},
                   {fullBox("tkhd", 0, 15, zeros(80)),
                    box("tapt", {}, {fullBox("clef", 0, 0, zeros(8)), fullBox("prof", 0, 0, zeros(8)), fullBox("enof", 0, 0, zeros(8))}),
                    box("edts", {}, {fullBox("elst", 0, 0, cat({be32(1), be32(2), be32(0), be32(0x10000)}))}),
                    box("mdia", {}, {fullBox("mdhd", 0, 0, zeros(20)), fullBox("hdlr", 0, 0, cat({text("mhlr"), text("vide"), zeros(12), Bytes{0}})), minf})});
    const std::vector<std::pair<std::string, std::string>> items = {
        {"com.apple.proapps.clipID", "060A2B340101010501010D1313000000C6A5B2D0A1B211E2A2D40800274531C1"},
        {"com.apple.proapps.customcolor", "com.lumbra.rec709"},
        {"org.smpte.mxf.picturedescriptor.activewidth", "1920"},
        {"org.smpte.rdd18.camera.whitebalance", "5600K"},
        {"org.smpte.rdd18.camera.gammaforcdl", "rec709"},
        {"org.smpte.rdd18.monitoring.effectivemarkeraspectratio", "16:9"}};
    Bytes keys = be32(items.size());
    std::vector<Box> list;
    for (std::size_t i = 0; i < items.size(); ++i) {
        put32(keys, items[i].first.size() + 8);
        putFourcc(keys, "mdta");
        putBytes(keys, text(items[i].first));
        Bytes index = be32(i + 1);
        list.push_back(box(std::string(index.begin(), index.end()), {},
                           {box("data", cat({be32(1), be32(0), text(items[i].second)}))}));
    }
    Box meta = box("meta", {}, {fullBox("hdlr", 0, 0, cat({be32(0), text("mdta"), zeros(12)})), fullBox("keys", 0, 0, keys),
                                box("ilst", {}, list)});
    Box ftyp = box("ftyp", cat({text("qt  "), be32(0x200), text("qt  ")}));
    return {write({ftyp, box("wide"), box("mdat", zeros(20)), box("moov", {}, {fullBox("mvhd", 0, 0, zeros(96)), trak, meta})}).bytes,
            write({ftyp, box("moov", {}, {meta})}).bytes};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 8 && argc != 9) {
        std::fprintf(stderr, "usage: make_seeds MXF_FOLDER XML_FOLDER AVC_FOLDER MPEG2_FOLDER WORK_FOLDER [MP4_FOLDER WRITER_XML_FOLDER [MOV_FOLDER]]\n");
        return 2;
    }
    const std::string mxfFolder = argv[1], xmlFolder = argv[2];
    int n = 0;
    for (auto id : kPresets) {
        mxfsynth::PresetOptions options;
        options.frames = 2;  // short seeds keep the fuzzers fast
        const auto description = mxfsynth::makePreset(id, options);
        const auto built = mxfsynth::build(description);
        const std::string bytes(built.bytes.begin(), built.bytes.end());
        if (!writeFile(mxfFolder + "/preset" + std::to_string(n++) + ".mxf", bytes)) return 1;
    }
    // For the writer's import: clips cut inside their footer pack area, as a cut clip reaches the
    // footer pack with fewer than 512 bytes.
    n = 0;
    for (auto id : {mxfsynth::PresetId::D10_50_625i25, mxfsynth::PresetId::Mpeg2HD_1080i25}) {
        mxfsynth::PresetOptions options;
        options.frames = 2;
        const auto built = mxfsynth::build(mxfsynth::makePreset(id, options));
        const auto& b = built.bytes;
        static const unsigned char footerKey[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                                    0x0D, 0x01, 0x02, 0x01, 0x01, 0x04};
        std::size_t at = b.size();
        for (std::size_t i = b.size() >= 16 ? b.size() - 16 : 0; i-- > 0;)
            if (std::equal(footerKey, footerKey + 14, b.begin() + static_cast<std::ptrdiff_t>(i))) {
                at = i;
                break;
            }
        if (at == b.size()) continue;
        for (std::size_t keep : {std::size_t{17}, std::size_t{150}, std::size_t{300}, std::size_t{511}}) {
            const std::size_t end = std::min(b.size(), at + keep);
            if (!writeFile(mxfFolder + "/cutfooter" + std::to_string(n++) + ".mxf", std::string(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(end))))
                return 1;
        }
    }
    n = 0;
    for (const char* document : kDocuments)
        if (!writeFile(xmlFolder + "/doc" + std::to_string(n++) + ".xml", document)) return 1;

    // A few pictures of each kind: intra, and a long GOP's I, P and B.
    const struct {
        mxfsynth::EssenceKind kind;
        const char* folder;
    } pictures[] = {{mxfsynth::EssenceKind::AvcIntra100_1080i25, argv[3]},
                    {mxfsynth::EssenceKind::AvcIntra50_1080i25, argv[3]},
                    {mxfsynth::EssenceKind::Mpeg2LongGop1080i25, argv[4]},
                    {mxfsynth::EssenceKind::D10_50_625i25, argv[4]}};
    n = 0;
    for (const auto& p : pictures) {
        const auto stream = mxfsynth::makeEssence(p.kind, 4, argv[5]);
        for (const auto& frame : stream.frames)
            if (!writeFile(std::string(p.folder) + "/pic" + std::to_string(n++) + ".bin",
                           std::string(frame.data.begin(), frame.data.end())))
                return 1;
    }
    if (argc < 8) return 0;

    // MP4: a box-writer skeleton of the movie box walk, and small ffmpeg files of both brands.
    using boxwriter::box;
    using boxwriter::fullBox;
    const boxwriter::Bytes zeros24(24), zeros84(84), zeros96(96);
    boxwriter::Bytes handler(20, 0);
    handler[4] = 'v', handler[5] = 'i', handler[6] = 'd', handler[7] = 'e';
    boxwriter::Bytes entry(78, 0);  // a visual sample entry's fixed part
    entry[7] = 1;
    boxwriter::Bytes stsd, elst, dref, table;
    boxwriter::put32(stsd, 1);
    boxwriter::put32(elst, 1), boxwriter::put32(elst, 25), boxwriter::put32(elst, 0), boxwriter::put32(elst, 0x10000);
    boxwriter::put32(dref, 1);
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
    const std::string mp4Folder = argv[6];
    if (!writeFile(mp4Folder + "/skeleton.mp4", std::string(skeleton.bytes.begin(), skeleton.bytes.end()))) return 1;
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
        if (!writeFile(std::string(argv[7]) + "/doc" + std::to_string(n++) + ".xml", document)) return 1;
    if (argc == 9) {
        n = 0;
        for (const auto& movie : movieSeeds())
            if (!writeFile(std::string(argv[8]) + "/movie" + std::to_string(n++) + ".mov",
                           std::string(movie.begin(), movie.end())))
                return 1;
    }
    return 0;
}
