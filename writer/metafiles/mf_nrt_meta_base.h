#pragma once
// The base of the clip and edit-list NRT metadata writers: re-reading an M01.XML text through
// the metadata library.

#include <cstdint>

#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_stream_writer.h"

namespace NorlWriter {

// The change-point bound the library applies to NRT records.
inline constexpr std::uint32_t kNrtChangePointLimit = 11100;

class NRTMetaReadBase : public NRTMetaStreamWriterImpl, public XMLImpl {
protected:
    // Each returns 0 or the code. record receives a new record (free it with nrtFreeNrtMeta).
    std::uint32_t parseCommonPre(const std::uint8_t* text, std::size_t length, NrtMeta*& record);
    // Drops the change points past the bound and recounts the essence marks; keeps the library's
    // complaint as lastLibraryResult(). Always 0.
    std::uint32_t parseCommon(NrtMeta* record);
    // size in: room of buffer, out: bytes written.
    std::uint32_t parseCommonSrlz(NrtMeta* record, std::uint8_t* buffer, std::size_t& size, std::int32_t fpsCode);

    // The index's frame-rate code of the entry the record describes (0 when the index has none):
    // the clip whose UMID is the record's target material. The edit-list writer overrides it.
    virtual std::int32_t indexFrameRate(const NrtMeta& record) const;

    // parseCommonPre, indexFrameRate, parseCommon, parseCommonSrlz.
    std::uint32_t parseImpl(const std::uint8_t* text, std::size_t length, std::uint8_t* buffer,
                            std::size_t& size) override;
};

// Frame-rate codes of the first clip or edit list of the index with that 22-byte UMID; 0 for none.
std::int32_t indexClipFrameRate(const IdxIndex* index, const std::uint8_t* umid22);
std::int32_t indexEditlistFrameRate(const IdxIndex* index, const std::uint8_t* umid22);

}  // namespace NorlWriter
