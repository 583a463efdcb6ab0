/*
 * Assembles INDEX documents as strings from small numbers, so a test can name an entry by its n
 * and predict its identifiers. clip, editlist and component each return one element built on
 * idText and umid44, and index wraps the joined elements in their tables and the root. Arguments
 * are pasted in unescaped, which also lets a test inject malformed markup.
 */
#pragma once
// Hand-written INDEX documents for the table-of-contents builder tests.

#include <string>

namespace toctest {

inline const char* kDiscId = "0123456789ABCDEF0123456789ABCDEF";
inline const char* kUmid44 = "060A2B340101010501010D4313000000AABBCCDDEEFF";

// Replaces the last four characters with the low 16 bits of n in uppercase hex: n = 0x1003 ends in
// "1003". The builders below add a different multiple of 0x1000 for each kind of entry, so umids
// stay distinct while n is below 0x1000.
inline std::string umid44(int n) {
    std::string u = kUmid44;
    const char* hex = "0123456789ABCDEF";
    u[40] = hex[(n >> 12) & 15];
    u[41] = hex[(n >> 8) & 15];
    u[42] = hex[(n >> 4) & 15];
    u[43] = hex[n & 15];
    return u;
}

// Pads to four digits, so ('C', 7) gives "C0007"; a number above 9999 is not cut and makes a
// longer identifier.
inline std::string idText(char letter, int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%c%04d", letter, n);
    return b;
}

// extra lands inside the start tag and needs its own leading space; a non-empty body replaces the
// default video child.
inline std::string clip(int n, const std::string& extra = "", const std::string& dur = "100",
                        const std::string& body = "") {
    return "<clip clipId=\"" + idText('C', n) + "\" umid=\"" + umid44(n) + "\" fps=\"59.94i\" dur=\"" + dur +
           "\" ch=\"2\" file=\"" + idText('C', n) + "M01.MXF\"" + extra + ">" +
           (body.empty() ? "<video umid=\"" + umid44(0x1000 + n) + "\" file=\"" + idText('C', n) +
                               "V01.MXF\" type=\"DV25DATA_411\" header=\"65536\"/>"
                         : body) +
           "</clip>";
}

inline std::string editlist(int n, const std::string& extra = "") {
    return "<editlist editlistId=\"" + idText('E', n) + "\" umid=\"" + umid44(0x2000 + n) +
           "\" fps=\"59.94i\" dur=\"50\" ch=\"2\" file=\"" + idText('E', n) +
           "E01.SMI\" videoCodec=\"DV25DATA_411\"" + extra + "/>";
}

inline std::string component(int n, const std::string& ch = "1") {
    return "<component componentId=\"" + idText('P', n) + "\" umid=\"" + umid44(0x3000 + n) +
           "\" fps=\"59.94i\" dur=\"100\" ch=\"" + ch + "\" file=\"" + idText('P', n) +
           "M01.MXF\"><audio umid=\"" + umid44(0x4000 + n) + "\" file=\"" + idText('P', n) +
           "A01.MXF\" type=\"LPCM16\" header=\"65536\" trackDst=\"CH1\"/></component>";
}

inline std::string index(const std::string& clips, const std::string& edls = "",
                         const std::string& comps = "", bool withEdlTable = true) {
    std::string s = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<indexFile xmlns=\"urn:schemas-lumbraMedia:index\" qarinId=\"") +
                    kDiscId + "\">\n<clipTable path=\"/Clip/\">" + clips + "</clipTable>\n";
    // An empty edls still writes an empty table, while an empty comps leaves its table out.
    if (withEdlTable) s += "<editlistTable path=\"/Edit/\">" + edls + "</editlistTable>\n";
    if (!comps.empty()) s += "<componentTable path=\"/Sub/\">" + comps + "</componentTable>\n";
    return s + "</indexFile>\n";
}

}  // namespace toctest
