#pragma once
// The volume's INDEX.XML kept as a DOM document: loaded from its bytes, entries added, replaced
// and removed in place, stored as text of the index kind.

#include <cstdint>
#include <string>
#include <vector>

#include "metafiles/mf_dom.h"
#include "metafiles/mf_stream_writer.h"

namespace NorlWriter {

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

class IndexStreamWriterImpl : public XMLImpl {
public:
    // Every operation returns 0 or the failure's code.
    std::uint32_t load(const std::uint8_t* bytes, std::size_t length);
    std::uint32_t store(SharedByteBuffer& out);
    std::uint32_t addComponent(const IndexComponentEntry& entry);
    std::uint32_t addEditlist(const IndexEditlistEntry& entry);
    std::uint32_t deleteClip(const std::wstring& clipId);
    std::uint32_t deleteComponent(const std::wstring& componentId);
    std::uint32_t deleteEditlist(const std::wstring& editlistId);
    bool stored() const { return m_stored; }

private:
    std::uint32_t removeEntry(const std::wstring& table, const std::wstring& element, const std::wstring& attribute,
                              const std::wstring& id, bool dropEmptyTable);
    bool m_stored = false;
};

}  // namespace NorlWriter
