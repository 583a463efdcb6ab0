/*
 * Turns the numeric codes of codecs, rates, ports and metadata types into the texts of the
 * metadata files and back. Nearly all of it is a linear search in small constant tables: textOf
 * goes from code to text, codeOf from text to code, and both throw EnumTextError when no row
 * matches. A few functions answer a miss with a value instead, so a caller has to know which kind
 * it is using. The status texts are not held here but asked of the metadata library. There is no
 * state besides the constant tables.
 */
#include "writer/metafiles/mf_enum_texts.h"

#include <cstring>
#include <cwchar>
#include <utility>

#include "writer/metafiles/mf_text.h"

namespace NorlWriter {

namespace {

// Rows are found by value and not by position, so a table may be in any order or have gaps. Codes
// and texts must be unique within a table, since the first match wins.
struct CodeText {
    std::int32_t code;
    const wchar_t* text;
};

const CodeText kAudioCodecs[] = {{1, L"LPCM16"}, {2, L"LPCM24"}, {3, L"NonLPCM16"}, {4, L"NonLPCM24"}};

// Code 5 is written as the metadata library spells and reads it (it also reads "Z-JACK").
const CodeText kRecPorts[] = {{1, L"ANALOG"}, {2, L"AES-EBU"}, {3, L"SDI"}, {4, L"SDTI-CP"},
                              {5, L"ZELBUS"}, {6, L"SDTI"},    {7, L"MXF"}, {8, L"OTHERS"}};

const CodeText kFps[] = {{1, L"50i"}, {2, L"59.94i"}, {3, L"23.98p"}, {4, L"50p"},
                         {5, L"59.94p"}, {6, L"25p"}, {7, L"29.97p"}, {8, L"24p"}};
// Needs a row for each code of kFps. It cannot be read backwards, as several rates share a base:
// codes 2, 5 and 7 all give 30. For 50p and 59.94p the base is half the frame rate.
const CodeText kFpsTimecodeBase[] = {{1, L"25"}, {2, L"30"}, {3, L"24"}, {4, L"25"},
                                     {5, L"30"}, {6, L"25"}, {7, L"30"}, {8, L"24"}};

const CodeText kMetaTypes[] = {{1, L"LM-Meta"}, {2, L"LM-PP"}, {3, L"LM-Klv"}};
// Keyed by the same codes as kMetaTypes, so a new type needs a row in both or metaFileSuffix
// throws for it.
const CodeText kMetaSuffixes[] = {{1, L"M01.XML"}, {2, L"I01.PPN"}, {3, L"M02.KLV"}};

const CodeText kRtMetaTypes[] = {
    {1, L"basic"},           {2, L"s436m_anc512"},  {3, L"s436m_anc1024"},
    {4, L"s436m_anc1536"},   {5, L"s436m_anc2048"}, {6, L"s436m_anc2560"},
    {7, L"s436m_anc3072"},   {8, L"s436m_anc3584"}, {9, L"s436m_anc4096"},
    {10, L"s436m_anc4608"},  {11, L"s436m_anc5120"}, {12, L"s436m_anc5632"},
    {13, L"cameraMeta"},     {14, L"cameraMeta+s436m_anc2560"}, {15, L"cameraMeta+s436m_anc5632"}};

const CodeText kSubStreamTypes[] = {{1, L"LM-SubStream"}};

// Code 23 has no text.
const CodeText kVideoCodecs[] = {
    {1, L"DV25DATA_411"},
    {2, L"DV25DATA_420"},
    {3, L"DLQ30"},
    {4, L"DLQ40"},
    {5, L"DLQ50"},
    {6, L"MPEG2HD25CBR_1440_1080_MP@H-14"},
    {7, L"MPEG2HD12.5CBR_1440_540_MP@H-14"},
    {8, L"MPEG2HD17.5_1440_1080_MP@HL"},
    {9, L"MPEG2HD25_1440_1080_MP@HL"},
    {10, L"MPEG2HD35_1440_1080_MP@HL"},
    {11, L"MPEG2HD8.75_1440_540_MP@HL"},
    {12, L"MPEG2HD12.5_1440_540_MP@HL"},
    {13, L"MPEG2HD17.5_1440_540_MP@HL"},
    {14, L"MPEG2HD35_1920_1080_422P@HL"},
    {15, L"MPEG2HD50_1920_1080_422P@HL"},
    {21, L"MPEG2HD35_1280_720_MP@HL"},
    {22, L"MPEG2HD35_1920_1080_MP@HL"},
    {16, L"MPEG2HD25_1920_540_422P@HL"},
    {17, L"MPEG2HD50CBR_1920_1080_422P@HL"},
    {18, L"MPEG2HD25CBR_1920_540_422P@HL"},
    {19, L"MPEG2HD50_1280_720_422P@HL"},
    {20, L"MPEG2HD50CBR_1280_720_422P@HL"},
    {24, L"MPEG2HD25CBR_1280_720_MP@HL"},
    {25, L"AVC50CBG_1440_1080_H10IP@L4"},
    {26, L"AVC100CBG_1920_1080_H422IP@L41"},
    {27, L"AVC100CBG_1920_1080_H422IP@L42"},
    {28, L"AVC100CBG_1280_720_H422IP@L41"},
    {29, L"none"},
};

// N is deduced from the array, so the loop covers the whole table without a separate count.
template <std::size_t N>
std::wstring textOf(const CodeText (&table)[N], std::int32_t code) {
    for (const auto& row : table)
        if (row.code == code) return row.text;
    throw EnumTextError();
}

// The comparison is exact, case included: "LPCM16" gives 1, while "lpcm16" throws.
template <std::size_t N>
std::int32_t codeOf(const CodeText (&table)[N], const std::wstring& text) {
    for (const auto& row : table)
        if (text == row.text) return row.code;
    throw EnumTextError();
}

}  // namespace

std::wstring nrtStatusText(NrtStatusKind kind, std::int32_t code) {
    const char* text = metaNrtStatusText(kind, code);
    // A null from the library means the code has no text and becomes an empty string, so an
    // unknown status does not throw here. Widening char by char is right because the texts are
    // ASCII.
    return text ? std::wstring(text, text + std::strlen(text)) : std::wstring();
}

std::int32_t parseNrtStatus(NrtStatusKind kind, const std::wstring& text) {
    // The table's texts are ASCII; a text with any other character is none of them.
    std::string narrow;
    for (const wchar_t c : text) {
        // Returns 0, the answer for no match, before the cast below could cut a wide character
        // down to some ASCII one. The test for c <= 0 also covers an embedded terminator and a
        // negative value where wchar_t is signed.
        if (c <= 0 || c > 0x7F) return 0;
        narrow.push_back(static_cast<char>(c));
    }
    return metaNrtStatusCode(kind, narrow.data(), static_cast<std::int32_t>(narrow.size()));
}

std::int32_t parseAudioCodec(const std::wstring& text) { return codeOf(kAudioCodecs, text); }
std::wstring audioCodecText(std::int32_t code) { return textOf(kAudioCodecs, code); }

// The results are codes of kAudioCodecs: (1, 24) gives 2, "LPCM24", and (0, 16) gives 3,
// "NonLPCM16". Any linear value but 1 counts as non-linear. Other bit depths give 0, which has no
// row, so audioCodecText would throw on it.
std::int32_t toAudioCodecType(std::int32_t linear, std::int32_t bits) {
    if (bits == 16) return linear == 1 ? 1 : 3;
    if (bits == 24) return linear == 1 ? 2 : 4;
    return 0;
}

std::wstring recPortText(std::int32_t code) { return textOf(kRecPorts, code); }

std::int32_t parseFpsText(const std::wstring& text) { return codeOf(kFps, text); }
std::wstring fpsText(std::int32_t code) { return textOf(kFps, code); }
std::wstring fpsTimecodeBase(std::int32_t code) { return textOf(kFpsTimecodeBase, code); }
// The numbers are codes of kFps and have to change with that table.
bool isFps50pOr59_94p(std::int32_t code) { return code == 4 || code == 5; }

// Code 0 means the record brings its own text; any other code must have a row in kMetaTypes.
std::wstring metaTypeText(const MetaTypeRecord& record) {
    if (record.code == 0) {
        const std::size_t n = std::size(record.ownText);
        // The search for the terminator is bounded by the array, so a text that fills it
        // completely is taken whole and not read past its end.
        return std::wstring(record.ownText, wcsnlen(record.ownText, n));
    }
    return textOf(kMetaTypes, record.code);
}
std::wstring metaFileSuffix(std::int32_t code) { return textOf(kMetaSuffixes, code); }

// Unlike codeOf, this does not throw: an unknown text gives 1, the code of "basic". Such a text is
// therefore written back as "basic" and not as it was read.
std::int32_t parseRtMetaType(const std::wstring& text) {
    for (const auto& row : kRtMetaTypes)
        if (text == row.text) return row.code;
    return 1;
}
std::wstring rtMetaTypeText(std::int32_t code) { return textOf(kRtMetaTypes, code); }

// Strict where parseRtMetaType is lenient: anything but the one known text throws, so the caller
// decides what an unknown type means.
std::int32_t parseSubStreamType(const std::wstring& text) { return codeOf(kSubStreamTypes, text); }
std::wstring subStreamTypeText(std::int32_t code) { return textOf(kSubStreamTypes, code); }

std::int32_t parseVideoCodec(const std::wstring& text) { return codeOf(kVideoCodecs, text); }
std::wstring videoCodecText(std::int32_t code) { return textOf(kVideoCodecs, code); }

// Counts bytes without a terminator; one accented letter may be a single wide character and still
// count as two.
std::size_t utf8Length(const std::wstring& text) { return toUtf8(text).size(); }

// The size limits the UTF-8 form, terminator included, and not the wide characters. With size 4,
// "abc" needs 3 + 1 and fits, but three characters of which one takes two bytes need 5 and are
// refused. On false the destination is left untouched, and nothing is ever cut short.
bool copyTextIfUtf8Fits(wchar_t* destination, const std::wstring& text, std::size_t size) {
    if (!destination || size == 0 || utf8Length(text) + 1 > size) return false;
    // The UTF-8 bound keeps the wide text, terminator included, within size characters.
    std::wmemcpy(destination, text.data(), text.size());
    destination[text.size()] = L'\0';
    return true;
}

}  // namespace NorlWriter
