// Outside XML through the metadata files' DOM layer: parse, read into a record through binders
// of every readable text form, then store the document as every kind, and run the store's text
// steps over the raw bytes. Only crashes, leaks and hangs count.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "writer/metafiles/mf_binding.h"
#include "writer/metafiles/mf_store.h"

namespace {

using namespace NorlWriter;
using namespace NorlWriter::XMLTemplate;

// Runs the input through three stages that share one parsed document: text rewriting on the raw
// bytes, a binder read into Record, and serialisation as every kind. Tree maps XML attributes and
// elements to members of Record and Item, and a RootElement made for each input hangs the clip
// binder under the document's root. The record is only a target for the read; the stores work from
// the document itself.
struct Item {
    std::vector<std::uint32_t> channels;
};

struct Record {
    wchar_t id[6] = {};
    std::uint8_t umid[32] = {};
    std::uint8_t hex[22] = {};
    std::uint64_t count = 0;
    std::uint32_t small = 0;
    std::uint8_t flag = 0;
    std::int32_t fps = 0, codec = 0, status = 0, aspect = 0;
    std::vector<std::int32_t> codes;
    std::vector<std::array<wchar_t, 6>> refs;
    MetaTypeRecord meta;
    std::array<Item, 8> items;
    std::uint32_t itemCount = 0;
    std::size_t itemsRead = 0;
    // A vector of the type still being defined is allowed since C++17; a plain Record member here
    // would not compile.
    std::vector<Record> nested;
};

// The element binders are given the addresses of sibling members, so a Tree must stay where it was
// built: a copy would still refer to the binders of the original.
struct Tree {
    AttributeString<Record, 6> id{L"id", &Record::id};
    AttributeStrHex<Record> src{L"src", &Record::umid};
    AttributeHex<Record, 22> hex{L"umid", &Record::hex};
    AttributeInt64U<Record> count{L"dur", &Record::count};
    AttributeUInt32<Record> small{L"ch", &Record::small};
    AttributeBool<Record> flag{L"playable", &Record::flag};
    AttributeFps<Record> fps{L"fps", &Record::fps};
    AttributeEnum<Record> codec{L"type", &Record::codec, videoCodecText, parseVideoCodec};
    AttributeCodeTable<Record> status = StatusAttribute(L"status", &Record::status);
    AttributeCodeTable<Record> aspect = AspectRatioAttribute(L"aspectRatio", &Record::aspect);
    AttributeCodeList<Record> codes{L"fpsList", &Record::codes, fpsText, parseFpsText};
    AttributeReferer<Record> refs{L"refs", &Record::refs};
    MetaTypeAttribute<Record> meta{L"metaType", &Record::meta};
    TrackDstAttribute<Item> channels{L"trackDst", &Item::channels};
    ElementArray<Item, Record, 8> items{L"audio", &Record::items, &Record::itemCount, &Record::itemsRead,
                                        {&channels}, {}};
    // This binder is not among its own children, so a clip inside a clip is given no binder here.
    ElementV<Record, Record> nested{L"clip",     &Record::nested,
                                    {&id, &src, &hex, &count, &small, &flag, &fps, &codec, &status, &aspect, &codes,
                                     &refs, &meta},
                                    {&items}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Tree tree;
    const std::string raw(reinterpret_cast<const char*>(data), size);
    (void)rewriteNamespaces(removeBlankLines(raw), kDiscMetaDocument, false);
    XMLImpl doc;
    try {
        doc.parse(data, size);
    } catch (const ImplException&) {
    }
    // A parse that threw may have left no document or no root element, and the lines below
    // dereference both.
    if (!doc.document() || !doc.document()->getDocumentElement()) return 0;
    // The root binder takes its name from the input, so the read does not depend on one fixed root
    // name. The string stays in a named variable because root is built from its pointer.
    const std::wstring rootName = fromXmlText(doc.document()->getDocumentElement()->getNodeName());
    const RootElement<Record> root{rootName.c_str(), {}, {&tree.nested}};
    Record record;
    try {
        root.read(*doc.document(), record);
    } catch (const ImplException&) {
    }
    // The try sits inside the loop, so a kind that throws does not keep the later ones from
    // running.
    for (std::int32_t kind = kIndexDocument; kind <= kComponentInfoDocument; ++kind) {
        SharedByteBuffer out;
        try {
            doc.serialize(out, kind);
        } catch (const ImplException&) {
        }
    }
    return 0;
}
