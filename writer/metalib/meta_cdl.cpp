/*
 * Turns a colour-correction collection into XML text by appending pieces to a caller's buffer.
 * CdlWriter holds the write position, and its output ends in raw, the one place that copies and
 * advances. Tags go through piece, which adds the namespace prefix, while text from the record
 * goes through escaped. The free functions walk the correction, SOP and SAT lists and stop at the
 * first call that returns false, which the entry point reports as -1.
 */
#include "writer/metalib/meta_cdl.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "writer/metalib/meta_keywords.h"
#include "writer/metalib/meta_log.h"
#include "writer/metalib/meta_result.h"

namespace {

// The module path the library's diagnostic lines name.
constexpr const char* kMetaModule = "src\\meta_cdl";
constexpr const char* kNamespace = "urn:ASC:CDL";
constexpr const char* kVersion = ":v1.01";
// Bounds the text buffer in number: the largest float has 39 integer digits, so sign, point and 30
// decimals make 71 characters, under its 96.
constexpr int kMaxDecimals = 30;

class CdlWriter {
public:
    // Borrows the buffer, prefix and work area for its lifetime. An empty prefix is turned into
    // null, so both mean unprefixed tags.
    CdlWriter(char* buffer, std::int32_t size, const char* prefix, char* work)
        : m_buffer(buffer), m_size(size), m_prefix(prefix && *prefix ? prefix : nullptr), m_work(work) {}

    // Only an opening bracket at the very start gets the prefix, so a call may carry one tag at
    // most. With prefix cdl, a closing Slope tag is split after its first two characters and cdl:
    // goes in between. Text whose second character is a question mark passes unchanged.
    bool piece(const char* text, std::int32_t length = -1) {
        std::int32_t n = length < 0 ? static_cast<std::int32_t>(std::strlen(text)) : length;
        if (m_prefix && n > 0 && text[0] == '<' && !(n > 1 && text[1] == '?')) {
            std::int32_t open = n > 1 && text[1] == '/' ? 2 : 1;
            return raw(text, open) && raw(m_prefix) && raw(":", 1) && raw(text + open, n - open);
        }
        return raw(text, n);
    }

    bool indent(int depth) {
        for (int i = 0; i < depth; ++i)
            if (!raw("\t", 1)) return false;
        return true;
    }

    // The result is appended at once, since the next call is given the same work area.
    bool escaped(const char* text) {
        std::int32_t position = 0;
        MetaEscaped out{};
        if (metaXmlEscapeText(&position, text, -1, m_work, &out) != META_OK) return fail();
        return raw(out.start, out.length);
    }

    // One element with text content on its own line.
    bool textLine(int depth, const char* name, const char* text) {
        std::string open = std::string("<") + name + ">", close = std::string("</") + name + ">\n";
        return indent(depth) && piece(open.c_str()) && escaped(text) && piece(close.c_str());
    }

    // Each value has its own count of decimals: with places 4, 1, 4 the triple 0, -0.5, 0 reads
    // 0.0000 -0.5 0.0000.
    bool numberLine(int depth, const char* name, const double* values, const std::int32_t* places, int count) {
        std::string open = std::string("<") + name + ">", close = std::string("</") + name + ">\n";
        if (!indent(depth) || !piece(open.c_str())) return false;
        for (int i = 0; i < count; ++i) {
            if (i > 0 && !raw(" ", 1)) return false;
            if (!number(values[i], places[i])) return false;
        }
        return piece(close.c_str());
    }

    bool tagLine(int depth, const std::string& tag) { return indent(depth) && piece(tag.c_str()) && raw("\n", 1); }

    bool collectionStart() {
        if (!indent(2)) return false;
        std::string value = std::string(kNamespace) + kVersion;
        // With prefix cdl the attribute is named xmlns:cdl, which declares the prefix that piece
        // puts on the tags; without one it sets the default namespace.
        std::string attr = m_prefix ? std::string(" xmlns:") + m_prefix + "=\"" : std::string(" xmlns=\"");
        return piece("<ColorCorrectionCollection") && raw(attr.c_str()) && raw(value.c_str()) && raw("\">\n", 3);
    }

    bool correctionStart(const char* id) {
        // A null id still yields the attribute, with an empty value.
        return indent(3) && piece("<ColorCorrection") && raw(" id=\"", 5) && escaped(id ? id : "") &&
               raw("\">\n", 3);
    }

    // Descriptions up to the first empty one, then the input and viewing descriptions.
    bool descriptions(int depth, char* const* texts, const char* input, const char* viewing) {
        // A null slot ends the list as an empty one does, and no more than eight are read.
        for (int i = 0; i < 8 && texts[i] && texts[i][0]; ++i)
            if (!textLine(depth, "Description", texts[i])) return false;
        if (input && input[0] && !textLine(depth, "InputDescription", input)) return false;
        if (viewing && viewing[0] && !textLine(depth, "ViewingDescription", viewing)) return false;
        return true;
    }

    std::int32_t written() const { return m_position; }

private:
    // Stored values are floats: formatting them as such keeps the digits the text had.
    bool number(double value, std::int32_t places) {
        // Refusals in this method return false without a log line, unlike those from raw and
        // escaped.
        if (places < 0 || places > kMaxDecimals) return false;
        // Holds the longest format, %.30f, with its terminator.
        char format[8];
        if (places == 0)
            std::snprintf(format, sizeof format, "%%.0f");
        else
            std::snprintf(format, sizeof format, "%%.%df", static_cast<int>(places));
        char text[96];
        int len = std::snprintf(text, sizeof text, format, static_cast<double>(static_cast<float>(value)));
        if (len <= 0 || len >= static_cast<int>(sizeof text)) return false;
        return raw(text, len);
    }

    bool raw(const char* text, std::int32_t length = -1) {
        std::int32_t n = length < 0 ? static_cast<std::int32_t>(std::strlen(text)) : length;
        // m_position moves only after a piece went in, so fail reports where the text stopped.
        if (metaSetStrforSrlz(m_buffer, m_size, text, n, m_position) != 0) return fail();
        m_position += n;
        return true;
    }

    bool fail() {
        META_ERR("metaSetStrforSrlz error", static_cast<std::uint32_t>(m_position), 0, 0);
        return false;
    }

    char* m_buffer;
    std::int32_t m_size;
    const char* m_prefix;
    char* m_work;
    std::int32_t m_position = 0;
};

bool writeSop(CdlWriter& w, const CdlSopNode& n) {
    // Any form other than 2 gets the SOPNode name; opening and closing tag share the variable so
    // that they match.
    const char* name = n.form == 2 ? "ASC_SOP" : "SOPNode";
    return w.tagLine(4, std::string("<") + name + ">") && w.descriptions(5, n.description, nullptr, nullptr) &&
           w.numberLine(5, "Slope", n.slope, n.slopePlaces, 3) &&
           w.numberLine(5, "Offset", n.offset, n.offsetPlaces, 3) && w.numberLine(5, "Power", n.power, n.powerPlaces, 3) && w.tagLine(4, std::string("</") + name + ">");
}

bool writeSat(CdlWriter& w, const CdlSatNode& n) {
    const char* name = n.form == 2 ? "ASC_SAT" : "SatNode";
    return w.tagLine(4, std::string("<") + name + ">") && w.descriptions(5, n.description, nullptr, nullptr) &&
           w.numberLine(5, "Saturation", &n.saturation, &n.saturationPlaces, 1) && w.tagLine(4, std::string("</") + name + ">");
}

bool writeCorrection(CdlWriter& w, CdlCorrection& c) {
    if (!w.correctionStart(c.id) || !w.descriptions(4, c.description, c.inputDescription, c.viewingDescription))
        return false;
    // SOP nodes all come before SAT nodes, since the two lists are separate; entries with null
    // data are skipped.
    for (MetaLLNode* n = c.sopNodes.first; n; n = n->next)
        if (n->data && !writeSop(w, *static_cast<const CdlSopNode*>(n->data))) return false;
    for (MetaLLNode* n = c.satNodes.first; n; n = n->next)
        if (n->data && !writeSat(w, *static_cast<const CdlSatNode*>(n->data))) return false;
    return w.tagLine(3, "</ColorCorrection>");
}
}  // namespace

std::int32_t cdlSrlzColorCorrectionCollection(const CdlCollection* collection, char* buffer,
                                              std::int32_t length, const char* prefix, char* workArea) {
    if (!collection || !buffer || !workArea) return META_FAIL;
    CdlWriter w(buffer, length, prefix, workArea);
    // On failure, pieces already placed stay in the buffer, so a caller has to go by the result
    // and not by the content.
    if (!w.collectionStart() ||
        !w.descriptions(3, collection->description, collection->inputDescription, collection->viewingDescription))
        return -1;
    for (MetaLLNode* n = collection->corrections.first; n; n = n->next)
        if (n->data && !writeCorrection(w, *static_cast<CdlCorrection*>(n->data))) return -1;
    if (!w.tagLine(2, "</ColorCorrectionCollection>")) return -1;
    return w.written();
}
