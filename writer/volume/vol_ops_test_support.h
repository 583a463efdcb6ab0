/*
 * Builds the texts of a small volume, writes them to disc and checks a volume after an operation
 * has run on it. writePopulatedVolume stores what populatedDocuments and the text builders return,
 * so numbers, UMIDs and durations have to agree between them. checkConsistency parses the
 * documents again and compares them with the folders, reporting problems as plain strings. Each
 * parse runs over one static memory area, so only one ParseArea may be alive at a time. FixedClock
 * and essence help with tests that compare stored documents or media contents.
 */
#pragma once
// A populated stand-in volume for the volume operations' tests, and the one consistency check
// every test runs afterwards: INDEX.XML, ALIAS.XML, DISCMETA.XML and the folders must agree.
// The check reads the documents through the metadata library's own parsers, not through the
// writers under test.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "testing/writeraccess/metalib_access.h"
#include "writer/metalib/meta_lib.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_test_support.h"
#include "platform/win32/system_identity.h"
#include "writer/volume/vol_repair.h"
#include "writer/volume/volume_test_support.h"
#include "testing/samples/read_whole.h"

namespace opstest {

namespace fs = std::filesystem;

// 32 hex digits for 16 bytes. INDEX.XML, ALIAS.XML and, by default, DISCMETA.XML carry it;
// checkConsistency compares the first with the last.
inline const char* kDisc = "0123456789ABCDEF0123456789ABCDEF";

// A 32-byte UMID as 64 hex digits; n picks the last two bytes.
inline std::string umid64(int n) {
    char tail[8];
    // The mask keeps the tail at four digits: 0x101 gives 0101, and n and n + 0x10000 give the
    // same UMID.
    std::snprintf(tail, sizeof tail, "%04X", n & 0xFFFF);
    return std::string("060A2B340101010501010D4313000000AABBCCDDEEFF1122334455667788") + tail;
}
// The form used in INDEX.XML and ALIAS.XML: the first 20 digits (10 bytes) are dropped, which
// leaves 44 digits or 22 bytes.
inline std::string umid44(int n) { return umid64(n).substr(20); }

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return vdntest::restOf(in);
}
// Makes the parent folders and replaces a file that is already there. The temporary stream closes
// at the end of its statement, so the text can be read back at once.
inline void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The video and audio UMIDs lie 0x100 and 0x200 above the clip's: clip 1 has the tails 0001, 0101
// and 0201. Clip numbers below 0x100 therefore cannot collide with them. An empty referer leaves
// the attribute out.
inline std::string clipEntry(const std::string& id, int umid, int dur, const std::string& referer) {
    return "<clip clipId=\"" + id + "\" umid=\"" + umid44(umid) + "\" fps=\"59.94i\" dur=\"" + std::to_string(dur) +
           "\" ch=\"2\" file=\"" + id + "C01.SMI\"" + (referer.empty() ? "" : " referer=\"" + referer + "\"") +
           "><video umid=\"" + umid44(umid + 0x100) + "\" file=\"" + id +
           "V01.MXF\" type=\"DV25DATA_411\" header=\"65536\"/><audio umid=\"" + umid44(umid + 0x200) + "\" file=\"" +
           id + "A01.MXF\" type=\"LPCM16\" header=\"65536\" trackDst=\"CH1\"/><meta file=\"" + id +
           "M01.XML\" type=\"LM-Meta\"/><meta file=\"" + id + "M02.KLV\" type=\"LM-Klv\"/></clip>";
}

// Carries all 64 digits of the UMID, while the index entry of the same number has only the last
// 44, so the two can be compared on that tail alone.
inline std::string nrtMeta(int umid, int dur) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<NonRealTimeMeta xmlns=\"urn:schemas-lumbraMedia:nonRealTimeMeta:ver.2.00\" "
           "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\" lastUpdate=\"2026-01-01T00:00:00Z\">\n"
           "<TargetMaterial umidRef=\"" + umid64(umid) + "\"/>\n<Duration value=\"" + std::to_string(dur) +
           "\"/>\n</NonRealTimeMeta>\n";
}

// The same document as a caller hands it to a commit: with the LTC table (10:00:00:00 at 30
// frames on, ending on the last frame) and the creation date the metadata library requires.
inline std::string callerNrtMeta(int umid, int dur) {
    // The last frame is one less than the count; a duration of 0 stays at frame 0 instead of going
    // to -1.
    const int last = dur > 0 ? dur - 1 : 0;
    char end[16];
    // The pairs run backwards as frames, seconds, minutes, hours. For 100 frames last is 99, which
    // is 3 seconds and 9 frames, so the text is 09030010 for 10:00:03:09. The hour is fixed and
    // the minutes wrap at 60, so this holds for up to 108000 frames.
    std::snprintf(end, sizeof end, "%02d%02d%02d10", last % 30, last / 30 % 60, last / 1800 % 60);
    std::string t = nrtMeta(umid, dur);
    // Inserted before the closing tag, so that both elements stay inside the root.
    t.insert(t.find("</NonRealTimeMeta>"),
             std::string("<LtcChangeTable tcFps=\"30\">\n<LtcChange frameCount=\"0\" value=\"00000010\" "
                         "status=\"increment\"/>\n<LtcChange frameCount=\"") +
                 std::to_string(last) + "\" value=\"" + end + "\" status=\"end\"/>\n</LtcChangeTable>\n"
                 "<CreationDate value=\"2026-01-01T00:00:00Z\"/>\n");
    return t;
}

// An edit list (UMID 3) of the given items, and one item referring to the clip of UMID n.
inline std::string editlist(const std::string& items) {
    // UMID 3 is the one INDEX.XML gives to E0001, so the text can stand for that edit list's
    // document.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.00:editList\" "
           "umid=\"" + umid64(3) + "\"><body><par>" + items + "</par></body></smil>\n";
}
// The item starts at the clip's first frame; clipEnd and begin are time codes such as 00:00:03:09
// and go in as given.
inline std::string ref(int umid, const std::string& clipEnd, const std::string& begin) {
    return "<ref src=\"urn:smpte:umid:" + umid64(umid) + "\" clipBegin=\"smpte-30=00:00:00:00\" clipEnd=\"smpte-30=" +
           clipEnd + "\" begin=\"smpte-30=" + begin + "\"/>";
}

// Names the R01.BIM file that writePopulatedVolume lays beside it for each clip; clipEntry does
// not list that file.
inline std::string clipInfo(const std::string& id) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.00:clipInfo\">"
           "<body><par><metastream src=\"" + id + "R01.BIM\" type=\"std2k\"/></par></body></smil>\n";
}

// An empty keyFrameClip leaves the key frame element out. Another disc id gives a document that
// checkConsistency reports as belonging to another disc.
inline std::string discMeta(const std::string& keyFrameClip, const std::string& disc = kDisc) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<DiscMeta xmlns=\"urn:schemas-lumbraMedia:discMeta:ver.2.00\" "
           "xmlns:lib=\"urn:schemas-lumbraMedia:lib:ver.2.00\"><QarinIdRef value=\"" + disc +
           "\"/><InitializedDate value=\"2026-01-25T10:00:00+09:00\"/>" +
           (keyFrameClip.empty() ? "" : "<DiscKeyFrame clipId=\"" + keyFrameClip + "\" frameCount=\"12\"/>") +
           "</DiscMeta>\n";
}

struct Fixture {
    std::string index, alias, discmeta;
};

// C0001 (no alias, key frame of the disc), C5000 (alias "beach"), P0001, E0001 (alias "cut")
// using both clips.
inline Fixture populatedDocuments() {
    Fixture f;
    // These values must agree with writePopulatedVolume: clip UMIDs 1 and 2 with durations 100 and
    // 200, and edit list UMID 3 with duration 50. Both clips name E0001 as referer, so it has to
    // stay in the edit-list table.
    f.index = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<indexFile xmlns=\"urn:schemas-lumbraMedia:index\" qarinId=\"") + kDisc +
              "\">\n<clipTable path=\"/QARIN/CLPR/\">" + clipEntry("C0001", 1, 100, "E0001") +
              clipEntry("C5000", 2, 200, "E0001") +
              "</clipTable>\n<editlistTable path=\"/QARIN/EDTR/\"><editlist editlistId=\"E0001\" umid=\"" +
              umid44(3) +
              "\" fps=\"59.94i\" dur=\"50\" ch=\"2\" file=\"E0001E01.SMI\" videoCodec=\"DV25DATA_411\">"
              "<meta file=\"E0001M01.XML\" type=\"LM-Meta\"/></editlist></editlistTable>\n"
              "<componentTable path=\"/QARIN/CMPTR/\"><component componentId=\"P0001\" umid=\"" + umid44(4) +
              "\" fps=\"59.94i\" dur=\"100\" ch=\"1\" file=\"P0001C01.SMI\"><audio umid=\"" + umid44(5) +
              "\" file=\"P0001A01.MXF\" type=\"LPCM16\" header=\"65536\" trackDst=\"CH1\"/></component>"
              "</componentTable>\n</indexFile>\n";
    // An alias entry repeats the UMID of its content, so a changed number has to be changed in
    // both texts.
    f.alias = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<aliasList xmlns=\"urn:schemas-lumbraMedia:aliasList:ver.1.10\" qarinIdRef=\"") + kDisc +
              "\"><clipTable><alias clipId=\"C5000\" umid=\"" + umid44(2) +
              "\" value=\"beach\"/></clipTable><editlistTable><alias editlistId=\"E0001\" umid=\"" + umid44(3) +
              "\" value=\"cut\"/></editlistTable></aliasList>\n";
    f.discmeta = discMeta("C0001");
    return f;
}

inline void writePopulatedVolume(const fs::path& root) {
    const Fixture f = populatedDocuments();
    const fs::path q = root / "QARIN";
    put(q / "INDEX.XML", f.index);
    // Must equal INDEX.XML byte for byte, or checkConsistency reports it.
    put(q / "INDEX.BUP", f.index);
    put(q / "ALIAS.XML", f.alias);
    put(q / "DISCMETA.XML", f.discmeta);
    const std::pair<const char*, int> clips[] = {{"C0001", 1}, {"C5000", 2}};
    for (const auto& [id, n] : clips) {
        const fs::path d = q / "CLPR" / id;
        put(d / (std::string(id) + "C01.SMI"), clipInfo(id));
        put(d / (std::string(id) + "M01.XML"), nrtMeta(n, n == 1 ? 100 : 200));
        // Each media text names its kind and its id, so no two are alike and essence can tell them
        // apart.
        put(d / (std::string(id) + "V01.MXF"), std::string("video of ") + id);
        put(d / (std::string(id) + "A01.MXF"), std::string("audio of ") + id);
        put(d / (std::string(id) + "M02.KLV"), std::string("klv of ") + id);
        put(d / (std::string(id) + "R01.BIM"), std::string("rtmeta of ") + id);
    }
    put(q / "CMPTR" / "P0001" / "P0001C01.SMI", clipInfo("P0001"));
    put(q / "CMPTR" / "P0001" / "P0001A01.MXF", "audio of P0001");
    put(q / "EDTR" / "E0001" / "E0001E01.SMI", "<smil/>");
    put(q / "EDTR" / "E0001" / "E0001M01.XML", nrtMeta(3, 50));
}

// The clock stopped at one UTC second and local time at UTC while it lives, so that a document
// stamped with the time of its storing reads the same on every run; the rest is the host's.
class FixedClock : public win32::SystemIdentity {
public:
    // The host is taken before this object is installed. In the other order m_host could refer to
    // this object, and the forwarding methods would call themselves.
    explicit FixedClock(std::int64_t utcSeconds) : m_host(win32::systemIdentity()), m_utc(utcSeconds) {
        // Copied, because setenv may overwrite the string that getenv points to. An empty m_tz
        // makes the destructor unset TZ.
        if (const char* tz = std::getenv("TZ")) m_tz = tz;
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        win32::setSystemIdentity(this);
    }
    // The global must let go of this object before it is gone. After TZ is put back, tzset makes
    // the C library read it again.
    ~FixedClock() override {
        win32::setSystemIdentity(nullptr);
        if (m_tz.empty()) ::unsetenv("TZ");
        else ::setenv("TZ", m_tz.c_str(), 1);
        ::tzset();
    }
    // The global refers to this one object; the destructor of a copy would undo the installation
    // while the first is still in use.
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
    bool now(std::int64_t& seconds) override {
        seconds = m_utc;
        return true;
    }
    bool utcTime(std::int64_t seconds, std::tm& out) override { return m_host.utcTime(seconds, out); }
    // Uses the host's UTC conversion on purpose, so that local time equals UTC whatever the host's
    // zone.
    bool localTime(std::int64_t seconds, std::tm& out) override { return m_host.utcTime(seconds, out); }
    bool nodeAddress(std::uint8_t mac[6]) override { return m_host.nodeAddress(mac); }
    std::uint32_t randomSeed() override { return m_host.randomSeed(); }

private:
    win32::SystemIdentity& m_host;
    std::int64_t m_utc;
    std::string m_tz;
};
inline constexpr std::int64_t kStoreTime = 1812277800;  // 2027-06-06 10:30:00 UTC

// Both callbacks drop the library's messages; parseIndexOf learns of a failure from the return
// codes instead.
inline std::int32_t quietDebug(const char*, va_list) { return 0; }
inline std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

inline std::string idOf(char letter, std::uint32_t n) {
    char b[8];
    // The number wraps at 10000 to keep four digits: 1 gives C0001 for the letter C, and so does
    // 10001.
    std::snprintf(b, sizeof b, "%c%04u", letter, n % 10000);
    return b;
}

// The index as the metadata library reads it; false when it does not parse cleanly.
struct ParsedIndex {
    // Also false when a non-empty ALIAS.XML fails to parse; the lists are filled even then, so
    // test this first.
    bool ok = false;
    std::string qarinId;
    // In document order, not sorted.
    std::vector<std::string> clips, editlists, components;
    std::map<std::string, std::set<std::string>> referers;  // clip id -> edit-list ids
    // Holds clips only; an alias of an edit list does not show up here.
    std::set<std::string> aliasIds;
};

// The metadata library started over one zeroed area kept for the process: a fresh area for
// every parse cost more than the parse.
class ParseArea {
public:
    // The memory is static and shared, so a second ParseArea would zero it under the first.
    // Clearing it here means that a parse finds nothing of the one before.
    ParseArea() {
        // 131072 words of 8 bytes, 1 MiB in all; the word type gives the block its 8-byte
        // alignment.
        static std::vector<std::uint64_t> area((1 << 20) / 8);
        std::memset(area.data(), 0, area.size() * sizeof area[0]);
        MetaLibTestAccess::reset();
        initMetaLib(area.data(), area.size() * sizeof area[0], nullptr);
    }
    ~ParseArea() { MetaLibTestAccess::reset(); }
    ParseArea(const ParseArea&) = delete;
    ParseArea& operator=(const ParseArea&) = delete;
};

// The metadata library's area is the caller's when one is given (one start-up per check).
inline ParsedIndex parseIndexOf(const fs::path& root, bool ownArea = true) {
    ParsedIndex out;
    // Declared ahead of the handle and the index, so that the library is reset only after both
    // have been released.
    std::unique_ptr<ParseArea> area;
    if (ownArea) area = std::make_unique<ParseArea>();
    MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
    metaSetDebugCallbacks(&cb);
    MetaParserHandle* handle = metaCreateParserHandle();
    const std::string text = slurp(root / "QARIN" / "INDEX.XML");
    IdxIndex* index = nullptr;
    MetaIndexErrorInfo info{};
    // An empty text is not handed to the parser and leaves ok false.
    if (!text.empty() &&
        ParseIndex(text.data(), static_cast<std::int32_t>(text.size()), &index, handle, &info) == META_OK && index) {
        out.ok = true;
        out.qarinId = index->qarinIdRef ? index->qarinIdRef : "";
        for (const IdxClip* c = index->clips; c; c = c->next) {
            const std::string id = idOf('C', c->info->number);
            out.clips.push_back(id);
            // The map is read low bit first, and bit n stands for edit list n + 1: E0001 is bit 0
            // of byte 0, E0010 is bit 1 of byte 1.
            for (int n = 0; n < 8 * kIdxRefIdMapSize; ++n)
                if ((c->info->referIdMap[n / 8] >> (n % 8)) & 1) out.referers[id].insert(idOf('E', n + 1));
        }
        for (const IdxEditlist* e = index->editlists; e; e = e->next) out.editlists.push_back(idOf('E', e->number));
        for (const IdxClip* c = index->components; c; c = c->next) out.components.push_back(idOf('P', c->info->number));
        const std::string alias = slurp(root / "QARIN" / "ALIAS.XML");
        MetaErrorInfo aliasInfo{};
        // The alias parser works on the index just read, so it has to run after it and before the
        // index is freed. An empty ALIAS.XML is accepted.
        if (!alias.empty() && ParseAliasList(alias.data(), static_cast<std::int32_t>(alias.size()), index, handle,
                                             &aliasInfo) != META_OK)
            out.ok = false;
        for (const IdxClip* c = index->clips; c; c = c->next)
            if (c->info->alias) out.aliasIds.insert(idOf('C', c->info->number));
    }
    // The ids have been copied into strings by now, so the result does not depend on the freed
    // tree.
    if (index) idxFreeIndex(index);
    metaDestroyParserHandle(handle);
    return out;
}

// The index's ids for the repair, read from the disc at each call (parsed again only when
// INDEX.XML or ALIAS.XML changed).
struct DiscIndexIds : IndexIdSource {
    fs::path root;
    // Mutable because the overrides are const. The ok flag of last starts false, so the first call
    // parses.
    mutable std::string lastText;
    mutable ParsedIndex last;
    explicit DiscIndexIds(fs::path r) : root(std::move(r)) {}
    bool read(std::vector<std::wstring>& ids, int which) const {
        ids.clear();
        // The NUL, which XML text cannot contain, marks where one document ends, so characters
        // moved from one to the other still count as a change.
        const std::string text = slurp(root / "QARIN" / "INDEX.XML") + '\0' + slurp(root / "QARIN" / "ALIAS.XML");
        // A failed parse is not reused: it is tried again at each call, even when the text is the
        // same.
        if (text != lastText || !last.ok) {
            // Starts the library over the shared area, so this must not run while another
            // ParseArea is alive.
            last = parseIndexOf(root);
            lastText = text;
        }
        const ParsedIndex& p = last;
        if (!p.ok) return false;
        const auto& src = which == 0 ? p.clips : which == 1 ? p.components : p.editlists;
        // Widening character by character is enough, as idOf makes plain ASCII ids.
        for (const auto& s : src) ids.emplace_back(s.begin(), s.end());
        return true;
    }
    bool clipIds(std::vector<std::wstring>& ids) const override { return read(ids, 0); }
    bool componentIds(std::vector<std::wstring>& ids) const override { return read(ids, 1); }
    bool editlistIds(std::vector<std::wstring>& ids) const override { return read(ids, 2); }
};

inline std::vector<std::string> folderNames(const fs::path& dir) {
    std::vector<std::string> out;
    // A missing folder counts as empty, so checkConsistency can report it as a difference instead
    // of stopping on an exception.
    if (!fs::is_directory(dir)) return out;
    // As the library lists them: a link is neither a folder nor a file of the volume.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.symlink_status().type() == fs::file_type::directory) out.push_back(e.path().filename().string());
    // directory_iterator promises no order, and the caller compares with a sorted list.
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<std::string> fileNames(const fs::path& dir) {
    std::vector<std::string> out;
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.symlink_status().type() == fs::file_type::regular) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Every disagreement between the documents and the folders; empty when the volume is consistent.
inline std::vector<std::string> checkConsistency(const fs::path& root) {
    std::vector<std::string> problems;
    const fs::path q = root / "QARIN";
    // Lives for the whole check, because the DISCMETA.XML parse further down needs it too;
    // parseIndexOf is therefore told not to start another.
    ParseArea area;
    const ParsedIndex index = parseIndexOf(root, false);
    // Without an index there is nothing to compare the folders with, so this is the only problem
    // returned.
    if (!index.ok) return {"INDEX.XML or ALIAS.XML does not parse"};
    // Looks only at files directly under QARIN, not inside the content folders.
    for (const auto& f : fileNames(q))
        if (f[0] == '~' || f[0] == '$') problems.push_back("marked file " + f);
    // A missing backup is accepted; a different one is not.
    if (fs::exists(q / "INDEX.BUP") && slurp(q / "INDEX.BUP") != slurp(q / "INDEX.XML"))
        problems.push_back("INDEX.BUP differs from INDEX.XML");
    const std::pair<const char*, const std::vector<std::string>*> tables[] = {
        {"CLPR", &index.clips}, {"EDTR", &index.editlists}, {"CMPTR", &index.components}};
    std::set<std::string> edls(index.editlists.begin(), index.editlists.end());
    for (const auto& [folder, ids] : tables) {
        // Table order does not matter, so a copy is sorted. Comparing lists and not sets also
        // finds an id that is listed twice. With the folder of C5000 gone, the problem reads CLPR:
        // index {C0001 C5000 } folders {C0001 }.
        std::vector<std::string> sorted = *ids;
        std::sort(sorted.begin(), sorted.end());
        const std::vector<std::string> folders = folderNames(q / folder);
        if (sorted != folders) {
            std::string s = std::string(folder) + ": index {";
            for (const auto& i : sorted) s += i + " ";
            s += "} folders {";
            for (const auto& i : folders) s += i + " ";
            problems.push_back(s + "}");
        }
        for (const auto& f : folders) {
            // E0001 needs E0001E01.SMI, while C0001 and P0001 need C0001C01.SMI and P0001C01.SMI.
            const std::string info = f + (std::string(folder) == "EDTR" ? "E01.SMI" : "C01.SMI");
            const auto files = fileNames(q / folder / f);
            if (std::find(files.begin(), files.end(), info) == files.end()) problems.push_back(f + " lacks " + info);
            // A file name has to begin with its folder's id, so a file of C0001 lying in C5000 is
            // reported.
            for (const auto& file : files)
                if (file.compare(0, f.size(), f) != 0) problems.push_back(f + " holds " + file);
        }
    }
    for (const auto& [clip, refs] : index.referers)
        for (const auto& r : refs)
            if (!edls.count(r)) problems.push_back(clip + " refers to missing " + r);
    // Every alias entry names a listed content, and no value is used twice in a table.
    const std::string alias = slurp(q / "ALIAS.XML");
    // The white space after the name keeps the aliasList root from matching. The patterns work on
    // the raw text and expect double-quoted attributes.
    static const std::regex element("<alias\\s([^>]*)>");
    static const std::regex idAttr("(clipId|editlistId|componentId)=\"([^\"]*)\"");
    static const std::regex valueAttr("value=\"([^\"]*)\"");
    std::set<std::string> listed(index.clips.begin(), index.clips.end());
    listed.insert(index.editlists.begin(), index.editlists.end());
    listed.insert(index.components.begin(), index.components.end());
    std::set<std::string> values;
    for (auto it = std::sregex_iterator(alias.begin(), alias.end(), element); it != std::sregex_iterator(); ++it) {
        const std::string attrs = (*it)[1];
        std::smatch id, value;
        if (!std::regex_search(attrs, id, idAttr) || !std::regex_search(attrs, value, valueAttr)) {
            problems.push_back("alias without id or value");
            continue;
        }
        if (!listed.count(id[2])) problems.push_back("alias of missing " + id[2].str());
        // The key joins attribute name and value, as in clipId/beach, so a clip and an edit list
        // may share a value but two clips may not.
        if (!values.insert(id[1].str() + "/" + value[1].str()).second) problems.push_back("alias twice " + value[1].str());
    }
    // The disc metadata belongs to this volume and its key frame to a listed clip.
    MetaParserHandle* handle = metaCreateParserHandle();
    const std::string dm = slurp(q / "DISCMETA.XML");
    DmtDiscMeta* meta = nullptr;
    MetaErrorInfo info{};
    if (dm.empty() || ParseDiscMeta(dm.data(), static_cast<std::int32_t>(dm.size()), &meta, handle, &info) != META_OK ||
        !meta) {
        problems.push_back("DISCMETA.XML does not parse");
    } else {
        // Both ids are hex digits, so letter case is ignored.
        if (strcasecmp(meta->qarinIdRef, index.qarinId.c_str()) != 0) problems.push_back("DISCMETA.XML of another disc");
        // Clip number 0 is passed over and not looked up as C0000.
        if (meta->discKeyFrame && meta->discKeyFrame->clipNumber != 0 &&
            !listed.count(idOf('C', meta->discKeyFrame->clipNumber)))
            problems.push_back("key frame of missing " + idOf('C', meta->discKeyFrame->clipNumber));
    }
    // Goes by the pointer and not by the parse result, so that a tree left by a failed parse is
    // freed too.
    if (meta) dmtFreeDiscMeta(meta);
    metaDestroyParserHandle(handle);
    return problems;
}

// The essence of every content: what an interrupted operation must never lose.
inline std::map<std::string, std::string> essence(const fs::path& root) {
    // Keyed by content with the file name as value, so media bytes are found again even after a
    // move or rename. Files with equal bytes share one entry, which keeps the name stored last.
    std::map<std::string, std::string> out;
    for (const char* folder : {"CLPR", "CMPTR"})
        for (const auto& f : folderNames(root / "QARIN" / folder))
            for (const auto& file : fileNames(root / "QARIN" / folder / f))
                if (file.size() > 7 && file.substr(file.size() - 4) == ".MXF")
                    out[slurp(root / "QARIN" / folder / f / file)] = file;
    return out;
}

}  // namespace opstest
