/*
 * Converts record fields to XML attribute text and back through one pair of virtual calls, toXML
 * and fromXML. A binder holds the attribute name, in most cases a pointer to a record member, and
 * its conversion settings, but no record, so one const binder can serve record after record. On
 * writing, toXML formats the field and passes the text to Attribute::write; several binders leave
 * the attribute out when the value has no text. On reading, fromXML parses the text and stores the
 * result. Depending on the binder, a text it cannot use throws ImplException or leaves the field
 * alone, and write-only binders have an empty fromXML.
 */
#pragma once
// Attribute binders: one field of a record to one XML attribute, both ways.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>
#include <cwchar>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "writer/metafiles/mf_binding_text.h"
#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_enum_texts.h"
#include "writer/metafiles/mf_stream_writer.h"
#include "writer/metafiles/mf_text.h"

namespace NorlWriter {
namespace XMLTemplate {

using xercesc::DOMDocument;
using xercesc::DOMElement;
using xercesc::DOMNode;

// The common interface lets binders of different field types stand in one list for the same record
// type R. The item argument of toXML is a position supplied by the caller; binders whose text does
// not depend on it leave the parameter unnamed.
template <class R>
class Attribute {
public:
    // The pointer is kept, not the characters, so the name must live at least as long as the
    // binder; a string literal does.
    explicit Attribute(const wchar_t* name) : m_name(name) {}
    virtual ~Attribute() = default;
    virtual void fromXML(const std::wstring& text, R& record) const = 0;
    virtual void toXML(DOMElement& element, const R& record, int item) const = 0;
    const wchar_t* name() const { return m_name; }

protected:
    void write(DOMElement& element, const std::wstring& value) const { setAttribute(element, m_name, value); }

private:
    const wchar_t* m_name;
};

// Binds one field of the record.
template <class R, class F>
class FieldAttribute : public Attribute<R> {
public:
    // The array length is part of the member pointer's type, so a binder made for wchar_t[6] does
    // not compile against a wchar_t[64] member.
    FieldAttribute(const wchar_t* name, F R::*field) : Attribute<R>(name), m_field(field) {}
    const F& fieldOf(const R& record) const { return record.*m_field; }
    // Const refers to the binder, which stays unchanged; the reference returned leads into the
    // caller's record.
    F& mutableFieldOf(R& record) const { return record.*m_field; }

private:
    F R::*m_field;
};

// Wide text of N characters; read only when its UTF-8 form with terminator takes at most N bytes.
template <class R, std::size_t N>
class AttributeString : public FieldAttribute<R, wchar_t[N]> {
public:
    using FieldAttribute<R, wchar_t[N]>::FieldAttribute;
    void fromXML(const std::wstring& text, R& record) const override {
        // N limits bytes here, although the field holds N wide characters. With N = 6, "C0001"
        // takes five bytes plus the terminator and fits; one more character is refused with an
        // exception, not cut off.
        if (!copyTextIfUtf8Fits(this->mutableFieldOf(record), text, N)) throw ImplException(kErrTextTooLong);
    }
    void toXML(DOMElement& element, const R& record, int) const override {
        const wchar_t* field = this->fieldOf(record);
        // wcsnlen stops at N, so a field filled to its last character without a terminator is
        // still read within its bounds.
        this->write(element, std::wstring(field, wcsnlen(field, N)));
    }
};

// 8-bit text of N bytes in UTF-8, write only.
template <class R, std::size_t N>
class AttributeASCII : public FieldAttribute<R, char[N]> {
public:
    // With trim set, toXML passes the text through trimmed after decoding it; the field itself is
    // not changed.
    AttributeASCII(const wchar_t* name, char (R::*field)[N], bool trim)
        : FieldAttribute<R, char[N]>(name, field), m_trim(trim) {}
    void fromXML(const std::wstring&, R&) const override {}
    void toXML(DOMElement& element, const R& record, int) const override {
        const char* field = this->fieldOf(record);
        // At most N - 1 bytes are taken, so the last byte of the field never reaches the text,
        // even when no terminator comes before it.
        const std::wstring text = fromUtf8(std::string(field, strnlen(field, N - 1)));
        this->write(element, m_trim ? trimmed(text) : text);
    }

private:
    bool m_trim;
};

// A write-only 8-bit field with a constant text in front. The header goes out whatever the field
// holds, and its pointer is kept, so the characters must outlive the binder.
template <class R, std::size_t N>
class AttributeASCII_Header : public FieldAttribute<R, char[N]> {
public:
    AttributeASCII_Header(const wchar_t* name, char (R::*field)[N], const wchar_t* header)
        : FieldAttribute<R, char[N]>(name, field), m_header(header) {}
    void fromXML(const std::wstring&, R&) const override {}
    void toXML(DOMElement& element, const R& record, int) const override {
        const char* field = this->fieldOf(record);
        // The field gives at most 31 bytes, or N if that is smaller: a 64-byte field is cut after
        // byte 31, while an 8-byte field without a terminator is taken whole and not read past its
        // end.
        this->write(element, m_header + fromUtf8(std::string(field, strnlen(field, std::min<std::size_t>(N, 31)))));
    }

private:
    const wchar_t* m_header;
};

// A byte field of fixed length as hexadecimal text, two digits to a byte, so 22 bytes correspond
// to 44 digits. Reading insists on the exact length, neither padding nor cutting.
template <class R, std::size_t N>
class AttributeHex : public FieldAttribute<R, std::uint8_t[N]> {
public:
    using FieldAttribute<R, std::uint8_t[N]>::FieldAttribute;
    void fromXML(const std::wstring& text, R& record) const override {
        // Decoding goes to a local buffer first, so a text that fails part of the way through
        // leaves the old bytes of the field in place.
        std::uint8_t bytes[N];
        if (!decodeHex(text, bytes, N)) throw ImplException(kErrHexLength);
        std::copy(bytes, bytes + N, this->mutableFieldOf(record));
    }
    void toXML(DOMElement& element, const R& record, int) const override {
        this->write(element, hexText(this->fieldOf(record), N));
    }
};

// A count byte n and the n bytes after it, at most N bytes in all; write only.
template <class R, std::size_t N = 236>
class AttributeSizeHex : public FieldAttribute<R, std::uint8_t[N]> {
public:
    using FieldAttribute<R, std::uint8_t[N]>::FieldAttribute;
    void fromXML(const std::wstring&, R&) const override {}
    void toXML(DOMElement& element, const R& record, int) const override {
        const std::uint8_t* field = this->fieldOf(record);
        // The count byte is written as well, hence the + 1: a count of 3 writes 4 bytes. A count
        // of 255 would ask for 256 bytes and is held to N, 236 by default, which keeps the read
        // inside the field.
        this->write(element, hexText(field, std::min<std::size_t>(N, std::size_t{field[0]} + 1)));
    }
};

// Bytes 10 to 31 of a 32-byte UMID; write only.
template <class R>
class AttributeUmid32_22 : public FieldAttribute<R, std::uint8_t[32]> {
public:
    using FieldAttribute<R, std::uint8_t[32]>::FieldAttribute;
    void fromXML(const std::wstring&, R&) const override {}
    void toXML(DOMElement& element, const R& record, int) const override {
        // Skipping 10 of the 32 bytes leaves exactly 22, so the offset and the length have to
        // change together or the read leaves the field.
        this->write(element, hexText(this->fieldOf(record) + 10, 22));
    }
};

// "urn:smpte:umid:" and the 32 UMID bytes.
template <class R>
class AttributeStrHex : public FieldAttribute<R, std::uint8_t[32]> {
public:
    using FieldAttribute<R, std::uint8_t[32]>::FieldAttribute;
    static constexpr const wchar_t* kPrefix = L"urn:smpte:umid:";
    void fromXML(const std::wstring& text, R& record) const override {
        const std::wstring prefix = kPrefix;
        // The prefix is compared with its case and must be there. A text shorter than the prefix
        // also compares unequal, so the substr call below cannot start past the end.
        if (text.compare(0, prefix.size(), prefix) != 0) throw ImplException(kErrBindRequired);
        std::uint8_t bytes[32];
        if (!decodeHex(text.substr(prefix.size()), bytes, 32)) throw ImplException(kErrHexLength);
        std::copy(bytes, bytes + 32, this->mutableFieldOf(record));
    }
    void toXML(DOMElement& element, const R& record, int) const override {
        this->write(element, kPrefix + hexText(this->fieldOf(record), 32));
    }
};

// Unsigned decimal; a text that does not scan leaves the field as it was.
template <class R, class F>
class AttributeUnsigned : public FieldAttribute<R, F> {
public:
    using FieldAttribute<R, F>::FieldAttribute;
    void fromXML(const std::wstring& text, R& record) const override {
        std::uint64_t value = 0;
        // The limit is the largest value of the unsigned form of F, so the cast below does not
        // lose digits. For a 32-bit field it is 4294967295.
        if (scanUnsigned(text, static_cast<std::uint64_t>(std::numeric_limits<std::make_unsigned_t<F>>::max()), value))
            this->mutableFieldOf(record) = static_cast<F>(value);
    }
    void toXML(DOMElement& element, const R& record, int) const override {
        // Output uses the unsigned form too: a signed 32-bit field holding -1 would be written as
        // 4294967295, without a minus sign.
        this->write(element, std::to_wstring(static_cast<std::make_unsigned_t<F>>(this->fieldOf(record))));
    }
};
template <class R>
using AttributeInt64U = AttributeUnsigned<R, std::uint64_t>;
template <class R>
using AttributeUInt32 = AttributeUnsigned<R, std::uint32_t>;

// Writes just the two words, but reads numbers as well, so the text read need not be the text
// written back.
template <class R>
class AttributeBool : public FieldAttribute<R, std::uint8_t> {
public:
    using FieldAttribute<R, std::uint8_t>::FieldAttribute;
    void fromXML(const std::wstring& text, R& record) const override {
        std::uint64_t value = 0;
        // The words are tried first and compared with their case, then a number, where a nonzero
        // value becomes 1: "7" stores 1. A text such as "yes" meets none of the branches and the
        // field keeps its value.
        if (text == L"true")
            this->mutableFieldOf(record) = 1;
        else if (text == L"false")
            this->mutableFieldOf(record) = 0;
        else if (scanUnsigned(text, UINT64_MAX, value))
            this->mutableFieldOf(record) = value != 0;
    }
    void toXML(DOMElement& element, const R& record, int) const override {
        this->write(element, this->fieldOf(record) ? L"true" : L"false");
    }
};

// An enumerated code through its converters: a code without text is not written, a text
// without code leaves the field as it was.
template <class R>
class AttributeEnum : public FieldAttribute<R, std::int32_t> {
public:
    using Text = std::wstring (*)(std::int32_t);
    using Parse = std::int32_t (*)(const std::wstring&);
    AttributeEnum(const wchar_t* name, std::int32_t R::*field, Text text, Parse parse)
        : FieldAttribute<R, std::int32_t>(name, field), m_text(text), m_parse(parse) {}
    void fromXML(const std::wstring& text, R& record) const override {
        // A null parse function makes the binder write only. The text function has no such test
        // and is called on each write.
        if (!m_parse) return;
        try {
            // If m_parse throws, the assignment does not happen, which is how the field keeps its
            // earlier code.
            this->mutableFieldOf(record) = m_parse(text);
        } catch (const EnumTextError&) {
        }
    }
    void toXML(DOMElement& element, const R& record, int) const override {
        try {
            // m_text is evaluated before write is entered, so when it throws the element gets no
            // attribute at all, not an empty one.
            this->write(element, m_text(this->fieldOf(record)));
        } catch (const EnumTextError&) {
        }
    }

private:
    Text m_text;
    Parse m_parse;
};

// AttributeEnum with both frame-rate converters filled in, so it is readable as well as writable.
template <class R>
class AttributeFps : public AttributeEnum<R> {
public:
    AttributeFps(const wchar_t* name, std::int32_t R::*field) : AttributeEnum<R>(name, field, fpsText, parseFpsText) {}
};

// A small code table: a code outside it is not written; when readable, a text outside it leaves
// the field as it was, or sets 0 where the binder says so.
struct CodeText {
    std::int32_t code;
    std::wstring text;
};

template <class R>
class AttributeCodeTable : public FieldAttribute<R, std::int32_t> {
public:
    // With readable false, fromXML returns at once, so unknownIsZero matters just for a readable
    // table. The table is taken by value and moved in, so each binder owns its rows.
    AttributeCodeTable(const wchar_t* name, std::int32_t R::*field, std::vector<CodeText> table, bool readable,
                       bool unknownIsZero)
        : FieldAttribute<R, std::int32_t>(name, field), m_table(std::move(table)), m_readable(readable),
          m_unknownIsZero(unknownIsZero) {}
    void fromXML(const std::wstring& text, R& record) const override {
        if (!m_readable) return;
        for (const CodeText& row : m_table)
            if (text == row.text) {
                // The first row with exactly this text wins and ends the search, which also keeps
                // the zero fallback below from running.
                this->mutableFieldOf(record) = row.code;
                return;
            }
        if (m_unknownIsZero) this->mutableFieldOf(record) = 0;
    }
    void toXML(DOMElement& element, const R& record, int) const override {
        // Returning from inside the loop means that a code listed twice would be written with the
        // text of its earlier row.
        for (const CodeText& row : m_table)
            if (row.code == this->fieldOf(record)) return this->write(element, row.text);
    }

private:
    std::vector<CodeText> m_table;
    bool m_readable, m_unknownIsZero;
};

template <class R>
AttributeCodeTable<R> AspectRatioAttribute(const wchar_t* name, std::int32_t R::*field) {
    // Readable, with unknownIsZero off: "16:9" stores 2, and a text outside the three rows leaves
    // the field as it was.
    return {name, field, {{1, L"4:3"}, {2, L"16:9"}, {3, L"mixed"}}, true, false};
}
// The change tables' status texts: readable as the LTC status is, write-only for the others.
template <class R>
AttributeCodeTable<R> NrtStatusAttribute(const wchar_t* name, std::int32_t R::*field, NrtStatusKind kind) {
    std::vector<CodeText> rows;
    // The rows are collected by asking for the text of code 1, 2 and so on until one comes back
    // empty. The codes of a kind must therefore follow each other from 1: a gap would end the
    // table and drop the codes behind it.
    for (std::int32_t code = 1; !nrtStatusText(kind, code).empty(); ++code) rows.push_back({code, nrtStatusText(kind, code)});
    const bool readable = kind == NrtStatusKind::Ltc;
    // The one flag serves as both readable and unknownIsZero, so an LTC status text outside the
    // table sets the field to 0 on reading.
    return {name, field, std::move(rows), readable, readable};
}
template <class R>
AttributeCodeTable<R> StatusAttribute(const wchar_t* name, std::int32_t R::*field) {
    // The LTC kind, and so the readable one among the status binders made here.
    return NrtStatusAttribute(name, field, NrtStatusKind::Ltc);
}
template <class R>
AttributeCodeTable<R> WhenStatusAttribute(const wchar_t* name, std::int32_t R::*field) {
    return NrtStatusAttribute(name, field, NrtStatusKind::When);
}
template <class R>
AttributeCodeTable<R> BasicStatusAttribute(const wchar_t* name, std::int32_t R::*field) {
    // The basic status uses the UMID kind of texts, which the function name does not show.
    return NrtStatusAttribute(name, field, NrtStatusKind::Umid);
}
template <class R>
AttributeCodeTable<R> KlvStatusAttribute(const wchar_t* name, std::int32_t R::*field) {
    return NrtStatusAttribute(name, field, NrtStatusKind::Klv);
}

// Codes joined by one blank; codes without text are skipped, an empty list is not written.
template <class R>
class AttributeCodeList : public FieldAttribute<R, std::vector<std::int32_t>> {
public:
    using Text = std::wstring (*)(std::int32_t);
    using Parse = std::int32_t (*)(const std::wstring&);
    // Here parse is called without a null test, where AttributeEnum accepts null, so a list that
    // is to be read needs a real function.
    AttributeCodeList(const wchar_t* name, std::vector<std::int32_t> R::*field, Text text, Parse parse)
        : FieldAttribute<R, std::vector<std::int32_t>>(name, field), m_text(text), m_parse(parse) {}
    void fromXML(const std::wstring& text, R& record) const override {
        for (const std::wstring& token : splitBlanks(text)) {
            try {
                // Codes are appended to what the field already holds, so the record should start
                // with an empty list. A token without a code is passed over and the tokens after
                // it are still read.
                this->mutableFieldOf(record).push_back(m_parse(token));
            } catch (const EnumTextError&) {
            }
        }
    }
    void toXML(DOMElement& element, const R& record, int) const override {
        const auto& codes = this->fieldOf(record);
        if (codes.empty()) return;
        std::wstring out;
        for (std::int32_t code : codes) {
            try {
                const std::wstring t = m_text(code);
                // The blank goes in front of each text except the first one written, so a skipped
                // code leaves no double blank: codes 1, 99, 5 with no text for 99 give two texts
                // and one blank.
                out += (out.empty() ? L"" : L" ") + t;
            } catch (const EnumTextError&) {
            }
        }
        this->write(element, out);
    }

private:
    Text m_text;
    Parse m_parse;
};

// "CH1;CH2": channel numbers; every token must be "CH" and one number.
template <class R>
class TrackDstAttribute : public FieldAttribute<R, std::vector<std::uint32_t>> {
public:
    using FieldAttribute<R, std::vector<std::uint32_t>>::FieldAttribute;
    void fromXML(const std::wstring& text, R& record) const override {
        // An empty text is the empty list this binder writes.
        std::size_t at = 0;
        // The end position counts as a token start, so that a trailing semicolon is noticed.
        // "CH1;CH2" gives tokens at 0 and 4, then at is 8, past the size of 7, and the loop ends.
        // "CH1;" leaves at equal to the size 4, and the empty token found there is refused.
        while (!text.empty() && at <= text.size()) {
            std::size_t end = text.find(L';', at);
            if (end == std::wstring::npos) end = text.size();
            const std::wstring token = text.substr(at, end - at);
            std::uint64_t number = 0;
            // The length test comes first because the later tests look at the third character. The
            // digit tests demand digits alone after "CH", whatever else scanUnsigned would accept
            // around a number, so "CH1 " fails.
            if (token.size() < 3 || token.compare(0, 2, L"CH") != 0 || token[2] < L'0' || token[2] > L'9' ||
                !scanUnsigned(token.substr(2), UINT32_MAX, number) ||
                token.find_first_not_of(L"0123456789", 2) != std::wstring::npos)
                throw ImplException(kErrBindRequired);
            // Numbers are stored as they are found, so when a later token throws, the ones before
            // it are already in the list.
            this->mutableFieldOf(record).push_back(static_cast<std::uint32_t>(number));
            at = end + 1;
        }
    }
    void toXML(DOMElement& element, const R& record, int) const override {
        std::wstring out;
        for (std::uint32_t n : this->fieldOf(record)) out += L"CH" + std::to_wstring(n) + L";";
        // Each number was followed by a semicolon; the last one must go, since reading refuses a
        // trailing one. An empty list has none to remove and is written as an empty attribute.
        if (!out.empty()) out.pop_back();
        this->write(element, out);
    }
};

// "CH" and the item number + 1; write only.
template <class R>
class TrackDstTRUVAttribute : public Attribute<R> {
public:
    using Attribute<R>::Attribute;
    void fromXML(const std::wstring&, R&) const override {}
    void toXML(DOMElement& element, const R&, int item) const override {
        // Item 0 gives "CH1". The cast comes before the addition, so the sum is computed unsigned.
        this->write(element, L"CH" + std::to_wstring(static_cast<std::uint32_t>(item) + 1));
    }
};

// Ids of six characters joined by one blank.
template <class R>
class AttributeReferer : public FieldAttribute<R, std::vector<std::array<wchar_t, 6>>> {
public:
    using FieldAttribute<R, std::vector<std::array<wchar_t, 6>>>::FieldAttribute;
    void fromXML(const std::wstring& text, R& record) const override {
        for (const std::wstring& token : splitBlanks(text)) {
            std::array<wchar_t, 6> id{};
            // The limit of six bytes includes the terminator: "E0001" fits and "E000001" is
            // refused. Ids read before a refused one have already been added to the list.
            if (!copyTextIfUtf8Fits(id.data(), token, id.size())) throw ImplException(kErrTextTooLong);
            this->mutableFieldOf(record).push_back(id);
        }
    }
    void toXML(DOMElement& element, const R& record, int) const override {
        const auto& ids = this->fieldOf(record);
        if (ids.empty()) return;
        std::wstring out;
        for (const auto& id : ids) out += (out.empty() ? L"" : L" ") + std::wstring(id.data(), wcsnlen(id.data(), 6));
        this->write(element, out);
    }
};

// The UTC date in the machine's local time and zone; write only.
template <class R>
class AttributeDate : public FieldAttribute<R, DateTime> {
public:
    using FieldAttribute<R, DateTime>::FieldAttribute;
    void fromXML(const std::wstring&, R&) const override {}
    void toXML(DOMElement& element, const R& record, int) const override {
        const std::wstring text = localDateText(this->fieldOf(record));
        // An empty text stands for no date to show, and the attribute is then left out.
        if (!text.empty()) this->write(element, text);
    }
};

// "smpte-RATE=00:00:00:00" of a frame-rate code; write only.
template <class R>
class FtcAttribute : public FieldAttribute<R, std::int32_t> {
public:
    using FieldAttribute<R, std::int32_t>::FieldAttribute;
    void fromXML(const std::wstring&, R&) const override {}
    void toXML(DOMElement& element, const R& record, int) const override {
        static const wchar_t* const kRates[] = {L"25", L"30", L"24", L"50", L"60", L"25", L"30", L"24"};
        const std::int32_t code = this->fieldOf(record);
        // The range test must come before the lookup, as the code minus 1 is the index: code 5
        // takes kRates[4] and writes "smpte-60=00:00:00:00", while 0 and 9 write nothing.
        if (code < 1 || code > 8) return;
        this->write(element, std::wstring(L"smpte-") + kRates[code - 1] + L"=00:00:00:00");
    }
};

// Writes the same text for each record and looks at neither the record nor the item. The text
// pointer is kept, so the characters must outlive the binder.
template <class R>
class AttributeFix : public Attribute<R> {
public:
    AttributeFix(const wchar_t* name, const wchar_t* text) : Attribute<R>(name), m_text(text) {}
    void fromXML(const std::wstring&, R&) const override {}
    void toXML(DOMElement& element, const R&, int) const override { this->write(element, m_text); }

private:
    const wchar_t* m_text;
};

// The inner attribute, unless the record's status equals the skip value.
template <class R>
class OptionalAttribute : public Attribute<R> {
public:
    // The inner binder is held by reference, so it must outlive this one, and it must be
    // constructed earlier because its name is read here.
    OptionalAttribute(const Attribute<R>& inner, std::int32_t R::*status, std::int32_t skip = 1)
        : Attribute<R>(inner.name()), m_inner(inner), m_status(status), m_skip(skip) {}
    void fromXML(const std::wstring&, R&) const override {}
    void toXML(DOMElement& element, const R& record, int item) const override {
        // With the default skip value, status 1 writes nothing and any other status, 0 included,
        // passes the call on with the same item number.
        if (record.*m_status != m_skip) m_inner.toXML(element, record, item);
    }

private:
    const Attribute<R>& m_inner;
    std::int32_t R::*m_status;
    std::int32_t m_skip;
};

// Sixteen hexadecimal digits, not written when all eight bytes are 0xFF.
template <class R>
class LastUbitAttribute : public FieldAttribute<R, std::uint8_t[8]> {
public:
    using FieldAttribute<R, std::uint8_t[8]>::FieldAttribute;
    void fromXML(const std::wstring&, R&) const override {}
    void toXML(DOMElement& element, const R& record, int) const override {
        const std::uint8_t* bytes = this->fieldOf(record);
        // One byte that differs from 0xFF is enough for all eight to be written.
        if (std::all_of(bytes, bytes + 8, [](std::uint8_t b) { return b == 0xFF; })) return;
        this->write(element, hexText(bytes, 8));
    }
};

// "true" at 50p and 59.94p; never "false".
template <class R>
class HalfStepTRUVAttribute : public FieldAttribute<R, std::int32_t> {
public:
    using FieldAttribute<R, std::int32_t>::FieldAttribute;
    void fromXML(const std::wstring&, R&) const override {}
    void toXML(DOMElement& element, const R& record, int) const override {
        if (isFps50pOr59_94p(this->fieldOf(record))) this->write(element, L"true");
    }
};

// Keeps a type either as one of the codes 1 to 3, for the three names listed in fromXML, or as
// code 0 with the text itself in ownText.
template <class R>
class MetaTypeAttribute : public FieldAttribute<R, MetaTypeRecord> {
public:
    using FieldAttribute<R, MetaTypeRecord>::FieldAttribute;
    void fromXML(const std::wstring& text, R& record) const override {
        MetaTypeRecord& meta = this->mutableFieldOf(record);
        const std::pair<const wchar_t*, std::int32_t> known[] = {{L"LM-Meta", 1}, {L"LM-PP", 2}, {L"LM-Klv", 3}};
        for (const auto& [name, code] : known)
            if (text == name) {
                meta.code = code;
                return;
            }
        // The code becomes 0 only after the text has been accepted, so a text that does not fit
        // throws while the old code is still set.
        if (!copyTextIfUtf8Fits(meta.ownText, text, std::size(meta.ownText))) throw ImplException(kErrTextTooLong);
        meta.code = 0;
    }
    void toXML(DOMElement& element, const R& record, int) const override {
        try {
            this->write(element, metaTypeText(this->fieldOf(record)));
        } catch (const EnumTextError&) {
        }
    }
};

// A SMIL clock value of a time value; write only.
template <class R>
class AttributeSmpteWrite : public FieldAttribute<R, TimecodeValue> {
public:
    using FieldAttribute<R, TimecodeValue>::FieldAttribute;
    void fromXML(const std::wstring&, R&) const override {}
    void toXML(DOMElement& element, const R& record, int) const override {
        std::wstring text;
        // A nonzero result is the error code to throw. It is tested before the write, so a time
        // value without a clock text sets no attribute.
        if (const std::uint32_t code = smpteClockText(this->fieldOf(record), text)) throw ImplException(code);
        this->write(element, text);
    }
};

// The same, read back: a malformed clock value fails.
template <class R>
class AttributeSmpte : public AttributeSmpteWrite<R> {
public:
    using AttributeSmpteWrite<R>::AttributeSmpteWrite;
    void fromXML(const std::wstring& text, R& record) const override {
        // Parsed into a local value first, so a malformed text leaves the time in the record
        // untouched.
        TimecodeValue value;
        if (const std::uint32_t code = parseSmpteClock(text, value)) throw ImplException(code);
        this->mutableFieldOf(record) = value;
    }
};

// The real-time metadata type: unlike the other enumerated binders, a text outside the table
// is refused.
template <class R>
class RtmetaTypeAttribute : public FieldAttribute<R, std::int32_t> {
public:
    using FieldAttribute<R, std::int32_t>::FieldAttribute;
    void fromXML(const std::wstring& text, R& record) const override {
        const std::int32_t code = parseRtMetaType(text);
        try {
            // The code is turned back into text and must give the input again. This catches a text
            // for which the parser merely returned some code, and it happens before the record is
            // touched.
            if (rtMetaTypeText(code) != text) throw ImplException(kErrTextTooLong);
        } catch (const EnumTextError&) {
            throw ImplException(kErrTextTooLong);
        }
        this->mutableFieldOf(record) = code;
    }
    void toXML(DOMElement& element, const R& record, int) const override {
        try {
            this->write(element, rtMetaTypeText(this->fieldOf(record)));
        } catch (const EnumTextError&) {
        }
    }
};

// The contents id followed by a suffix; a suffix with "%02u" takes the item number + 1.
template <class R, std::size_t N>
class FileAttribute : public FieldAttribute<R, wchar_t[N]> {
public:
    FileAttribute(const wchar_t* name, wchar_t (R::*id)[N], const wchar_t* suffix)
        : FieldAttribute<R, wchar_t[N]>(name, id), m_suffix(suffix) {}
    void fromXML(const std::wstring&, R&) const override {}
    void toXML(DOMElement& element, const R& record, int item) const override {
        const wchar_t* id = this->fieldOf(record);
        std::wstring suffix = m_suffix;
        // Just the first "%02u" is replaced. The suffix itself is never used as a format string,
        // so other percent signs in it stay as they are.
        const std::size_t at = suffix.find(L"%02u");
        if (at != std::wstring::npos) {
            wchar_t number[16];
            // Item 0 gives "01" and item 99 gives "100", as two digits are the minimum width.
            // Sixteen characters leave room for the ten digits of a 32-bit number.
            std::swprintf(number, 16, L"%02u", static_cast<unsigned>(item) + 1);
            suffix.replace(at, 4, number);
        }
        this->write(element, std::wstring(id, wcsnlen(id, N)) + suffix);
    }

private:
    const wchar_t* m_suffix;
};

}  // namespace XMLTemplate
}  // namespace NorlWriter
