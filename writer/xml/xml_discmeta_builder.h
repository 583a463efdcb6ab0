#pragma once
// The DISCMETA builder: reads the disc's metadata document into a DmtDiscMeta, discarding each
// title, key frame or user date whose attributes or text are refused.

#include <cstddef>
#include <cstdint>

#include "writer/metalib/meta_records.h"
#include "writer/metalib/meta_title.h"
#include "writer/xml/xml_toc_common.h"

class DiscmetaBuilder : public TocBuilder {
public:
    enum : std::int32_t {
        ID_NONE = 0,
        ID_ROOT = 1,
        ID_QARIN_ID = 2,
        ID_INIT_DATE = 3,
        ID_MAIN_TITLE = 4,
        ID_ALIAS = 5,
        ID_SUB_TITLE = 6,
        ID_KEY_FRAME = 7,
        ID_USER_DATE = 8,
        ID_USER_DISC_ID = 9,
        ID_DESCRIPTION = 10,
        ID_DOCUMENT = 11,
    };
    DiscmetaBuilder() : TocBuilder(NS_KIND_DISCMETA + 1, ID_DOCUMENT) {}
    void setRecord(DmtDiscMeta* meta) { m_meta = meta; }
    void startDocument() override;
    void startElement(const XMLString& name, const AttributeList& atts) override;
    void endElement(const XMLString& name) override;
    void characters(const XMLString& text, std::uint32_t length) override;

private:
    // What a title's or a key frame's readers fill beside the record.
    struct TitleFill {
        MetaTitle* title;
        std::int32_t id;
    };
    struct KeyFrameFill {
        DmtKeyFrame* keyFrame;
        bool anyTarget;  // a clip id, UMID or uri names the frame's clip
    };
    template <class Record>
    using Row = AttrRow<DiscmetaBuilder, Record>;
    struct Readers;  // the attribute readers and each element's table of them
    template <class Record, std::size_t N>
    bool readAttributes(const AttributeList& atts, const Row<Record> (&rows)[N], Record& record,
                        std::uint32_t* seen);

    void openRoot(const AttributeList& atts);
    bool openChild(std::int32_t id, const AttributeList& atts, void** record);
    void readTitle(std::uint8_t* block, std::int32_t id, const AttributeList& atts);
    void readKeyFrame(const AttributeList& atts);
    void readUserDate(DmtUserDate* entry, const AttributeList& atts);
    void readAlias(std::uint8_t* block, const AttributeList& atts);
    // Attributes other than declarations give META_E_ATTR_NOT_TAKEN (only over 0 and the two warnings).
    void otherAttribute(const Attr& a);
    void refuse(std::int32_t id, std::int32_t status);
    void closeRoot();

    DmtDiscMeta* m_meta = nullptr;
    std::uint32_t m_counters[12] = {};
    std::uint8_t m_invalid[12] = {};
    std::uint32_t m_aliases = 0;
    DmtSubTitle* m_lastSub = nullptr;
    DmtUserDate* m_lastDate = nullptr;
    std::int32_t m_libVersion = 0;
    // Text of the open Alias or Description, joined over every run.
    char m_text[2048] = {};
    std::int32_t m_textLength = 0;
    bool m_textOver = false;
    std::uint8_t* m_aliasBlock = nullptr;
};
