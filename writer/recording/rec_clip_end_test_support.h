/*
 * Gives clip tests a temporary volume with a hand-written index, and ways to read that index back
 * after the volume has changed. A Disc writes the starting text, with one older clip on request,
 * and hands out its root for the code under test. Its readers go back to the index document on the
 * volume, not to the text kept in the Disc, so they see whatever was written since.
 */
#pragma once
// Test support: a formatted stand-in volume for recorded clips, its index read back and the
// volume's own checks of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "writer/metafiles/mf_index_writer.h"
#include "writer/metafiles/mf_test_support.h"
#include "writer/volume/vol_contents_funcs.h"
#include "writer/volume/vol_manager.h"

namespace clipendvol {

using namespace NorlWriter;

// Written into the starting index and compared again in expectConsistent, so a rewritten index has
// to carry it over.
inline const std::string kDisc = "0123456789ABCDEF0123456789ABCDEF";

// proxiedClip uses one digit per role: 1 clip, 2 video, 3 shared by the four sound files, 4
// sub-stream.
inline std::string umid44(char digit) { return std::string(44, digit); }

// A clip the disc held before, recorded elsewhere with its proxy sub-stream.
inline std::string proxiedClip() {
    std::string audio;
    for (int k = 1; k <= 4; ++k)
        audio += "<audio umid=\"" + umid44('3') + "\" file=\"C0001A0" + std::to_string(k) +
                 ".MXF\" type=\"LPCM24\" header=\"65536\" trackDst=\"CH" + std::to_string(k) + "\"/>";
    return "<clip clipId=\"C0001\" umid=\"" + umid44('1') +
           "\" file=\"C0001C01.SMI\" fps=\"50i\" dur=\"100\" ch=\"4\" aspectRatio=\"4:3\" playable=\"true\">"
           "<video umid=\"" + umid44('2') + "\" file=\"C0001V01.MXF\" type=\"DLQ50\" header=\"65536\" clipBegin=\"0\"/>" +
           audio + "<subStream umid=\"" + umid44('4') +
           "\" file=\"C0001S01.MP4\" type=\"LM-SubStream\" header=\"65536\" clipBegin=\"0\"/>"
           "<meta file=\"C0001M01.XML\" type=\"LM-Meta\"/><rtmeta file=\"C0001R01.BIM\" type=\"basic\" header=\"65536\"/>"
           "</clip>";
}

inline std::string startIndex(const std::string& clips) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<indexFile xmlns=\"urn:schemas-lumbraMedia:index\" qarinId=\"" +
           kDisc + "\">\n<clipTable path=\"/QARIN/CLPR/\">" + clips + "</clipTable>\n<editlistTable path=\"/QARIN/EDTR/\">" +
           "</editlistTable>\n</indexFile>\n";
}

// Widens char by char without decoding, so it suits ASCII text only.
inline std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A formatted stand-in volume; its index lists nothing yet, or one clip recorded elsewhere.
struct Disc {
    explicit Disc(bool withProxiedClip = false) : index(startIndex(withProxiedClip ? proxiedClip() : "")) {
        volume.put("QARIN/INDEX.XML", index);
        if (withProxiedClip) {
            // The folder has to exist before the file is put in it; of the files the entry lists,
            // just the SMI is created.
            std::filesystem::create_directories(volume.native("QARIN/CLPR/C0001"));
            volume.put("QARIN/CLPR/C0001/C0001C01.SMI", "<smil/>");
        }
    }
    std::wstring root() const { return wide(volume.root()); }
    std::vector<Index::Clip> clips() const {
        // Hides the member of the same name, which keeps the starting text.
        IndexStreamWriterImpl index;
        const std::string text = volume.get("QARIN/INDEX.XML");
        EXPECT_EQ(index.load(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0u);
        std::uint32_t code = 0;
        const Index::IndexData* data = index.getIndexData(code);
        EXPECT_EQ(code, 0u);
        return data ? data->clipTable.clips : std::vector<Index::Clip>{};
    }
    // The tree check of the volume manager, and the checker's own reading of the index.
    void expectConsistent(const std::vector<std::wstring>& ids) const {
        SCOPED_TRACE(volume.get("QARIN/INDEX.XML"));
        // The temporary manager is gone before the index is read below.
        EXPECT_EQ(VolumeManagerImpl(root()).checkVolume(), 0u);
        QarinIndex read(root() + L"\\QARIN\\");
        // Leaves this method alone on failure; the calling test runs on.
        ASSERT_EQ(read.status(), 0u);
        EXPECT_EQ(read.discId(), kDisc);
        std::vector<std::wstring> listed;
        for (const auto& c : read.clips()) listed.push_back(c.id);
        // Order and repeats count, not just membership.
        EXPECT_EQ(listed, ids);
    }
    test::TempVolume volume;
    std::string index;
};

// Cuts each character to a char, so names must be ASCII and zero-terminated.
inline std::string fileName(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
}

}  // namespace clipendvol
