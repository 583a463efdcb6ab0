#pragma once
// Test support for the edit-list files: a volume whose INDEX.XML holds clips with video and two
// audio channels, SMIL items that reference them, and the metadata library started for a test.

#include <cstdarg>
#include <cstdint>
#include <string>

#include "writer/metafiles/mf_editlist_writer.h"
#include "writer/metafiles/mf_test_support.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/xml/xml_toc_test_support.h"

namespace NorlWriter {
namespace edltest {

inline std::int32_t quietDebug(const char*, va_list) { return 0; }
inline std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) {
    return 0;
}

// The metadata library over its own area, quiet.
class Library {
public:
    Library() {
        MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
        metaSetDebugCallbacks(&cb);
    }

private:
    MetaLibArea m_area{16 << 20};
};

// A clip of the given index frame-rate text with video and two audio channels.
inline std::string clip(int n, const std::string& fps = "59.94i", const std::string& aspect = "16:9",
                        const char* codec = "DV25DATA_411") {
    using toctest::idText;
    using toctest::umid44;
    const std::string id = idText('C', n);
    std::string c = toctest::clip(
        n, " aspectRatio=\"" + aspect + "\"", "1000",
        "<video umid=\"" + umid44(0x1000 + n) + "\" file=\"" + id + "V01.MXF\" type=\"" + codec +
            "\" header=\"65536\"/>"
            "<audio umid=\"" + umid44(0x1100 + n) + "\" file=\"" + id + "A01.MXF\" type=\"LPCM16\" header=\"65536\" "
            "trackDst=\"CH1\"/>"
            "<audio umid=\"" + umid44(0x1200 + n) + "\" file=\"" + id + "A02.MXF\" type=\"LPCM16\" header=\"65536\" "
            "trackDst=\"CH2\"/>");
    const std::string from = "fps=\"59.94i\"";
    c.replace(c.find(from), from.size(), "fps=\"" + fps + "\"");
    return c;
}

inline std::string src(int clipNumber) {
    return "urn:smpte:umid:060A2B34010101050101" + toctest::umid44(clipNumber);
}

inline std::string item(const std::string& name, int clipNumber, const std::string& prefix, const std::string& clipBegin,
                        const std::string& clipEnd, const std::string& begin, const std::string& extra = "") {
    return "<" + name + " src=\"" + src(clipNumber) + "\" clipBegin=\"" + prefix + clipBegin + "\" clipEnd=\"" + prefix +
           clipEnd + "\" begin=\"" + prefix + begin + "\"" + extra + "/>";
}

inline const std::string kOwnUmid = "060A2B340101010501010D43130000000102030405060708090A0B0C0D0E0F10";

inline std::string smil(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<smil xmlns=\"urn:schemas-lumbraMedia:edl:ver.2.00:editList\" "
           "umid=\"" + kOwnUmid + "\"><body><par>" + items + "</par></body></smil>";
}

}  // namespace edltest
}  // namespace NorlWriter
