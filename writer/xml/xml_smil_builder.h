#pragma once
// The SMIL edit-list builder: reads an edit list or a take-info list into a SmiEditlist, one edit
// item per ref, video, audio or metastream element of the time line.

#include <cstddef>
#include <cstdint>

#include "writer/metalib/meta_records.h"
#include "writer/xml/xml_toc_common.h"

class EditItemBuilder : public TocBuilder {
public:
    enum : std::int32_t {
        ID_NONE = 0,
        ID_ROOT = 1,
        ID_HEAD = 2,
        ID_METADATA = 3,
        ID_NRT = 4,
        ID_REF = 5,
        ID_BODY = 6,
        ID_PAR = 7,
        ID_SWITCH = 8,
        ID_SWITCH_PAR = 9,
        ID_VIDEO = 10,
        ID_AUDIO = 11,
        ID_METASTREAM = 12,
        ID_ANIMATE = 13,
        ID_DOCUMENT = 14,
    };
    EditItemBuilder() : TocBuilder(NS_KIND_EDITLIST + 1, ID_DOCUMENT) {}
    void setRecord(SmiEditlist* list) { m_list = list; }
    void startDocument() override;
    void startElement(const XMLString& name, const AttributeList& atts) override;
    void endElement(const XMLString& name) override;
    void characters(const XMLString& text, std::uint32_t length) override;

private:
    struct Clock {
        bool given = false;
        bool valid = false;
        std::int32_t kind = 0;
        std::uint32_t frames = 0;
    };
    struct Tracks {
        bool given = false;
        std::int32_t count = 0;
        std::uint8_t channels[8] = {};
    };

    // What an edit item's readers fill: the item, its clocks and its track lists.
    struct ItemFill {
        SmiEditItem* item;
        Clock clocks[4];  // begin, end, clipBegin, clipEnd
        Tracks src, dst;
    };
    template <class Record>
    using Row = AttrRow<EditItemBuilder, Record>;
    struct Readers;  // the attribute readers and each element's table of them

    // Declaration scan with the take-info fallback, then the element's name; false on META_E_NAMESPACE.
    bool openName(const XMLString& name, const AttributeList& atts);
    void openRoot(const AttributeList& atts);
    // Attributes of head, body and the two par elements.
    void plainAttributes(std::int32_t id, const AttributeList& atts);
    void scanEditItem(std::int32_t id, std::int32_t parent, const AttributeList& atts);
    // An invalid src, clock or track list: recorded over a warning, a second error stops.
    void invalidValue(std::int32_t status, bool replacesNewer);
    // An over-long id, title or alt, or a refused sound level: recorded, never a stop.
    void softValue(std::int32_t status);
    bool readClock(const Attr& a, Clock* out, bool documentBase);
    bool readTracks(const Attr& a, bool unique, Tracks* out);
    bool readText(const Attr& a, std::int32_t limit, char** out);
    void readSoundLevel(const Attr& a, SmiEditItem* item);
    bool finishItem(std::int32_t id, SmiEditItem* item, const Clock* clocks, const Tracks& src, const Tracks& dst);
    void refuseItem(std::int32_t status);

    SmiEditlist* m_list = nullptr;
    SmiEditItem* m_last = nullptr;
    std::uint32_t m_counters[15] = {};
    std::int32_t m_timeBase = 0;
    bool m_insideHead = false;
    std::int32_t m_headDepth = -1;
    std::int32_t m_versionKind = NS_KIND_EDITLIST;
};
