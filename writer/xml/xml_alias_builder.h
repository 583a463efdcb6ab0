#pragma once
// The ALIAS builder: collects the aliases of clips, edit lists and components and applies them to
// an index read before, all at once when the list closes sound.

#include <cstddef>
#include <cstdint>

#include "writer/metalib/meta_records.h"
#include "writer/xml/xml_toc_common.h"

class AliasListBuilder : public TocBuilder {
public:
    enum : std::int32_t {
        ID_NONE = 0,
        ID_ROOT = 1,
        ID_CLIP_TABLE = 2,
        ID_EDL_TABLE = 3,
        ID_COMP_TABLE = 4,
        ID_CLIP_ALIAS = 5,
        ID_EDL_ALIAS = 6,
        ID_COMP_ALIAS = 7,
        ID_DOCUMENT = 8,
    };
    explicit AliasListBuilder(IdxIndex* index);
    ~AliasListBuilder() override;
    void startDocument() override;
    void startElement(const XMLString& name, const AttributeList& atts) override;
    void endElement(const XMLString& name) override;
    void characters(const XMLString& text, std::uint32_t length) override;
    void fatalError(const SAXParseException& e) override;

private:
    struct Entry {
        std::uint8_t umid[kIdxUmidSize];
        char value[57];
        void* target;
        char* block;  // the copy applied to the target
        Entry* next;
    };
    struct List {
        Entry* first = nullptr;
        Entry* last = nullptr;
    };
    // What an alias element's readers fill: the entry to record and what its attributes allow.
    struct AliasFill {
        Entry probe;
        char letter;  // of the target's identifier
        bool idValid;
        bool recordable;
    };
    template <class Record>
    using Row = AttrRow<AliasListBuilder, Record>;
    struct Readers;  // the attribute readers and each element's table of them
    template <class Record, std::size_t N>
    bool readAttributes(const AttributeList& atts, const Row<Record> (&rows)[N], Record& record,
                        std::uint32_t* seen);

    void openRoot(const AttributeList& atts);
    void openTable(std::int32_t id, const AttributeList& atts);
    void openAlias(std::int32_t id, const AttributeList& atts);
    // An attribute the element does not take: META_E_EQUIP_LMT_DATA without namespace,
    // else META_E_ATTR_NOT_TAKEN (a stop in class 1).
    void foreignAttribute(const Attr& a);
    void apply();
    void raiseClassed(std::int32_t status);

    IdxIndex* m_index;
    std::uint32_t m_counters[8] = {};
    List m_lists[3];
};
