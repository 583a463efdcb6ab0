#pragma once
// The volume's INDEX.XML kept as a DOM document: loaded from its bytes, entries added, replaced
// and removed in place, stored as text of the index kind.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_enum_texts.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/metafiles/mf_stream_writer.h"

namespace NorlWriter {

namespace Index {

struct Video {
    std::uint8_t umid[22] = {};  // bytes 10 to 31 of the essence file's UMID
    wchar_t file[13] = {};
    std::int32_t type = 0;
    std::uint64_t header = 0;
    std::uint64_t clipBegin = 0;
};
using SubStream = Video;
struct Audio {
    std::uint8_t umid[22] = {};
    wchar_t file[13] = {};
    std::int32_t type = 0;
    std::uint64_t header = 0;
    std::vector<std::uint32_t> trackDst;
};
struct Meta {
    wchar_t file[13] = {};
    MetaTypeRecord type;
};
struct RTMeta {
    wchar_t file[13] = {};
    std::int32_t type = 0;
    std::uint64_t header = 0;
};
using Id = std::array<wchar_t, 6>;
struct Clip {
    wchar_t clipId[6] = {};
    std::uint8_t umid[22] = {};
    wchar_t file[13] = {};
    std::int32_t fps = 0;
    std::uint64_t dur = 0;
    std::uint32_t ch = 0;  // audio entries in use
    std::int32_t aspectRatio = 0;
    std::vector<Id> referer;
    std::uint8_t playable = 1;
    Video video;
    std::array<Audio, 8> audio;
    SubStream subStream;
    std::vector<Meta> meta;
    RTMeta rtmeta;
    std::size_t audioRead = 0;  // reading state: audio elements seen
};
struct ClipTable {
    wchar_t path[13] = {};
    std::vector<Clip> clips;
};
struct Editlist {
    wchar_t editlistId[6] = {};
    std::uint8_t umid[22] = {};
    wchar_t file[13] = {};
    std::vector<std::int32_t> fps;
    std::uint64_t dur = 0;
    std::uint32_t ch = 0;
    std::int32_t aspectRatio = 0;
    std::vector<std::int32_t> videoCodec;
    Meta meta;
};
struct EditlistTable {
    wchar_t path[13] = {};
    std::vector<Editlist> editlists;
};
struct Component {
    wchar_t componentId[6] = {};
    std::uint8_t umid[22] = {};
    wchar_t file[13] = {};
    std::int32_t fps = 0;
    std::uint64_t dur = 0;
    std::uint32_t ch = 0;
    std::vector<Id> referer;
    std::uint8_t playable = 1;
    Audio audio;
};
struct ComponentTable {
    wchar_t path[14] = {};
    std::vector<Component> components;
};
struct IndexData {
    std::uint8_t qarinId[16] = {};
    ClipTable clipTable;
    EditlistTable editlistTable;
    ComponentTable componentTable;
};

}  // namespace Index

struct IndexComponentEntry {
    std::wstring name;  // five characters, "P0001"
    std::uint8_t umid[32];
    std::uint64_t dur;
    std::int32_t fps;  // frame-rate code
    std::uint32_t ch;
    bool playable;
    std::uint8_t audioUmid[32];
    std::wstring audioType;  // "LPCM16", "LPCM24"
    std::uint64_t header;
};

struct IndexEditlistEntry {
    std::wstring id;  // "E0001"
    std::uint8_t umid[32];
    std::vector<std::int32_t> fps;
    std::uint64_t dur;
    std::uint32_t ch;
    std::wstring aspectRatio;  // empty: left out
    std::vector<std::int32_t> videoCodecs;
};

// The index's tables as the volume's operations and reference checks read them.
enum class IndexTable { Clips, Editlists, Components };

// One entry of a table. The UMID keeps the 32-byte form; the index holds its tail (bytes 10..31).
struct IndexListingEntry {
    std::wstring id;
    std::uint8_t umid[32] = {};
    std::uint64_t dur = 0;
    bool durValid = false;
    std::vector<std::wstring> referer;
    std::vector<std::wstring> metaTypes;
    std::vector<std::wstring> metaFiles;
};

struct IndexListing {
    std::uint8_t qarinId[16] = {};
    bool qarinIdValid = false;
    std::vector<IndexListingEntry> clips, editlists, components;
    const std::vector<IndexListingEntry>& table(IndexTable t) const {
        return t == IndexTable::Clips ? clips : t == IndexTable::Editlists ? editlists : components;
    }
    // Exact match: same length, same characters.
    const IndexListingEntry* find(IndexTable t, const std::wstring& id) const;
};

// Hex text of exactly 2 * count digits; false for anything else.
bool hexToBytes(const std::wstring& text, std::uint8_t* out, std::size_t count);
// Decimal digits only, at most 64 bits.
bool decimalToU64(const std::wstring& text, std::uint64_t& out);

class IndexStreamWriterImpl : public NRTMetaStreamWriterImpl, public XMLImpl {
public:
    // Every operation returns 0 or the failure's code.
    std::uint32_t load(const std::uint8_t* bytes, std::size_t length);
    // The library's index, disc-format and format mix checks; componentFlag tells whether the
    // index lists a component, discId is the index's disc id text.
    std::uint32_t loadAndCheck(const IndexFile& file, const _Clip_Param& param, bool& componentFlag,
                               std::string& discId) {
        return indexLoadAndCheck(file, param, componentFlag, discId);
    }
    // Null with code set on a binder failure; an empty record under another root.
    const Index::IndexData* getIndexData(std::uint32_t& code);
    // Into the caller's buffer; the writer is not marked stored.
    std::uint32_t store(SharedByteBuffer& out);
    std::uint32_t store() override;
    void close(std::uint32_t& code) override;
    std::uint32_t addComponent(const IndexComponentEntry& entry);
    // Starts the edit-list table (after the clip table) when the index has none.
    std::uint32_t addEditlist(const IndexEditlistEntry& entry);
    // The entries of the three tables; false while no document is loaded.
    bool getIndexData(IndexListing& out) const;
    // The edits of the volume's operations, made on the entry in place: a delete leaves its
    // table; a rename changes the id and the first occurrence of the old id in every file name.
    std::uint32_t deleteEntry(IndexTable t, const std::wstring& id);
    std::uint32_t renameEntry(IndexTable t, const std::wstring& oldId, const std::wstring& newId);
    std::uint32_t setReferer(IndexTable t, const std::wstring& id, const std::vector<std::wstring>& referer);
    // Drops the first meta entry of the type; 0x8400000A when there is none.
    std::uint32_t removeMeta(const std::wstring& clipId, const std::wstring& type);
    // Appends a meta entry to the clip, before its real-time metadata entry.
    std::uint32_t addMeta(const std::wstring& clipId, const std::wstring& file, const std::wstring& type);
    // Appends a recorded clip's entry to the clip table; kErrBindRequired when the table is missing.
    std::uint32_t addClip(const Index::Clip& clip);
    std::uint32_t updateClip(const std::wstring& clipId, const Index::Clip& clip);
    std::uint32_t updateComponent(const std::wstring& componentId, const Index::Component& component);
    std::uint32_t updateEditlist(const std::wstring& editlistId, const Index::Editlist& editlist);
    std::uint32_t deleteClip(const std::wstring& clipId);
    std::uint32_t deleteComponent(const std::wstring& componentId);
    std::uint32_t deleteEditlist(const std::wstring& editlistId);

private:
    template <class R, class B>
    std::uint32_t replaceEntry(const std::wstring& table, const std::wstring& element, const std::wstring& attribute,
                               const std::wstring& id, const B& binder, const R& record);
    std::unique_ptr<Index::IndexData> m_data;
};

class IndexStreamWriter : public NRTMetaStreamWriter {
public:
    IndexStreamWriter() : NRTMetaStreamWriter(kIndexWriter, std::make_unique<IndexStreamWriterImpl>()) {}
    IndexStreamWriterImpl& impl() const { return *static_cast<IndexStreamWriterImpl*>(getImpl()); }

    // Stores for real: the volume manager puts the stored bytes on the disc through flush.
    std::uint32_t store() override { return recordResult(impl().store()); }
    std::uint32_t load() { return 0; }
    // A recorded clip enters the index with its other documents, so the volume stays consistent.
    std::uint32_t addClip(const Index::Clip& clip) { return recordResult(impl().addClip(clip)); }
    // The folder's INDEX.XML (or INDEX.BUP) from the index cache; kErrNoIndexFile when there is
    // neither. folder ends with its separator.
    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& folder);
    std::uint32_t loadAndCheck(MetaVolumeFiles& volume, const std::wstring& folder, const _Clip_Param& param,
                               bool& componentFlag, std::string& discId);
    std::uint32_t addComponent(const IndexComponentEntry& e) { return recordResult(impl().addComponent(e)); }
    std::uint32_t addEditlist(const IndexEditlistEntry& e) { return recordResult(impl().addEditlist(e)); }
    std::uint32_t updateClip(const std::wstring& id, const Index::Clip& c) {
        return recordResult(impl().updateClip(id, c));
    }
    std::uint32_t updateComponent(const std::wstring& id, const Index::Component& c) {
        return recordResult(impl().updateComponent(id, c));
    }
    std::uint32_t updateEditlist(const std::wstring& id, const Index::Editlist& e) {
        return recordResult(impl().updateEditlist(id, e));
    }
    std::uint32_t deleteClip(const std::wstring& id) { return recordResult(impl().deleteClip(id)); }
    std::uint32_t deleteComponent(const std::wstring& id) { return recordResult(impl().deleteComponent(id)); }
    std::uint32_t deleteEditlist(const std::wstring& id) { return recordResult(impl().deleteEditlist(id)); }
    const Index::IndexData* getIndexData(std::uint32_t& code) {
        const Index::IndexData* data = impl().getIndexData(code);
        recordResult(code);
        return data;
    }
    // The folder's index by the one backup rule, read from the disc; kErrNoIndexFile when the
    // volume has neither file. qarinPath without a trailing separator.
    std::uint32_t loadFromVolume(MetaVolumeFiles& volume, const std::wstring& qarinPath);
    bool getIndexData(IndexListing& out) const { return impl().getIndexData(out); }
    std::uint32_t deleteEntry(IndexTable t, const std::wstring& id) { return recordResult(impl().deleteEntry(t, id)); }
    std::uint32_t renameEntry(IndexTable t, const std::wstring& oldId, const std::wstring& newId) {
        return recordResult(impl().renameEntry(t, oldId, newId));
    }
    std::uint32_t setReferer(IndexTable t, const std::wstring& id, const std::vector<std::wstring>& referer) {
        return recordResult(impl().setReferer(t, id, referer));
    }
    std::uint32_t removeMeta(const std::wstring& clipId, const std::wstring& type) {
        return recordResult(impl().removeMeta(clipId, type));
    }
    std::uint32_t addMeta(const std::wstring& clipId, const std::wstring& file, const std::wstring& type) {
        return recordResult(impl().addMeta(clipId, file, type));
    }
};

}  // namespace NorlWriter
