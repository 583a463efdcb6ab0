#pragma once
// The INDEX builder: reads the volume's index into an IdxIndex, dropping (and marking in the
// error info's bitmaps) each clip, edit list or component that is not sound.

#include <cstddef>
#include <cstdint>

#include "writer/metalib/meta_records.h"
#include "writer/xml/xml_toc_common.h"

#include <string>

// The most clips one index may hold: 300 or 1200 by the medium, set for each volume root by that
// volume's tree check. Until a root's check sets it, a limit of 0 would drop every clip and
// still call the rest sound, so a parse of that root takes the larger of the two (as does a parse
// of an index on no volume).
inline constexpr std::int32_t kIndexClipLimitUnchecked = 1200;
void metaSetIndexClipLimit(const std::string& volumeRoot, std::int32_t limit);
// 0 for a root that no check has set.
std::int32_t metaIndexClipLimitSet(const std::string& volumeRoot);
// The limit a parse of the index on that root obeys.
std::int32_t metaIndexClipLimit(const std::string& volumeRoot);

class IndexBuilder : public TocBuilder {
public:
    enum : std::int32_t {
        ID_NONE = 0,
        ID_ROOT = 1,
        ID_CLIP_TABLE = 2,
        ID_CLIP = 3,
        ID_AUDIO = 4,
        ID_SUBSTREAM = 5,
        ID_META = 6,
        ID_RTMETA = 7,
        ID_EDL_TABLE = 8,
        ID_EDL = 9,
        ID_COMP_TABLE = 10,
        ID_COMP = 11,
        ID_COMP_AUDIO = 12,
        ID_PLAYLIST = 13,
        ID_VIDEO = 14,
        ID_DOCUMENT = 15,
    };
    IndexBuilder(IdxIndex* index, MetaIndexErrorInfo* info, std::int32_t clipLimit = kIndexClipLimitUnchecked);
    void setIndex(IdxIndex* index) { m_index = index; }
    void startDocument() override;
    void startElement(const XMLString& name, const AttributeList& atts) override;
    void endElement(const XMLString& name) override;
    void characters(const XMLString& text, std::uint32_t length) override;

private:
    // What an attribute reader fills: the record, and the flag that drops its clip, edit list or
    // component when a value is refused.
    template <class Record>
    struct Fill {
        Record* record;
        bool* invalid;
    };
    template <class Record>
    using Row = AttrRow<IndexBuilder, Fill<Record>>;
    struct Readers;  // the attribute readers and each element's table of them
    template <class Record, std::size_t N>
    bool readAttributes(const AttributeList& atts, const Row<Record> (&rows)[N], Fill<Record> fill,
                        std::uint32_t* seen);

    void refuse(bool* invalid, std::int32_t status);
    void readUmid(const Attr& a, std::uint8_t* umid, bool* invalid);
    void readFile(const Attr& a, char** file, bool* invalid);
    void readHeader(const Attr& a, std::uint32_t* header, bool* invalid);
    void openRoot(const AttributeList& atts);
    void openTable(std::int32_t id, const AttributeList& atts);
    void openClip(std::int32_t id, const AttributeList& atts);
    void openEditlist(const AttributeList& atts);
    void openPlaylist(const AttributeList& atts);
    void openMedia(std::int32_t id, const AttributeList& atts);
    void openAudio(std::int32_t id, const AttributeList& atts);
    void openRtMeta(const AttributeList& atts);
    void openMeta(const AttributeList& atts);
    void closeClip();
    void closeEditlist();
    void closeComponent();
    void readClipAttributes(IdxClip* clip, bool component, const AttributeList& atts);
    bool readReferer(IdxClipInfo* info, const char* value, std::int32_t length);
    void readEditlistFps(IdxEditlist* e, const Attr& a);
    void readEditlistCodecs(IdxEditlist* e, const Attr& a);
    std::int32_t childOf(std::int32_t parent) const;

    IdxIndex* m_index;
    MetaIndexErrorInfo* m_info;
    std::int32_t m_clipLimit;
    std::uint32_t m_counters[16] = {};
    bool m_clipInvalid = false, m_edlInvalid = false, m_compInvalid = false;
    IdxClip* m_clip = nullptr;
    IdxEditlist* m_edl = nullptr;
    IdxComponent* m_comp = nullptr;
    IdxClip* m_lastClip = nullptr;
    IdxEditlist* m_lastEdl = nullptr;
    IdxComponent* m_lastComp = nullptr;
    std::int32_t m_clipPosition = -1, m_edlPosition = -1, m_compPosition = -1;
    std::uint32_t m_clipsRead = 0, m_edlsRead = 0, m_compsRead = 0;
    std::uint32_t m_video = 0, m_audio = 0, m_sub = 0, m_meta = 0, m_rtmeta = 0;
    std::uint32_t m_playlist = 0, m_edlMeta = 0, m_compAudio = 0;
    IdxFileEntry* m_lastFile = nullptr;
    IdxMaterial* m_lastAudio = nullptr;
};
