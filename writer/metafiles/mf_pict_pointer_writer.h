#pragma once
// The small binary and XML files that end a recorded clip besides its clip information and
// non-real-time metadata: the picture pointer table, the general metadata bytes, the disc information.

#include <cstdint>
#include <memory>

#include "writer/hdrftr/mehf_info.h"

#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_index_writer.h"
#include "writer/metafiles/mf_store.h"
#include "writer/metafiles/mf_stream_writer.h"
#include "writer/metafiles/rec_master_meta.h"

namespace NorlWriter {

// An entry the table cannot carry (picture type above 3, file offset 0 or beyond 38 bits).
inline constexpr std::uint32_t kErrBadPictureEntry = 0x84000013;
inline constexpr std::uint32_t kErrGeneralMeta = 0x84000012;

inline constexpr std::size_t kPicturePointerHeaderBytes = 8;
inline constexpr std::size_t kPicturePointerEntryBytes = 8;
// A clip of a day at 60 pictures a second stays far below this.
inline constexpr std::size_t kMaxPicturePointerEntries = 1u << 24;

// Packs one stored 24-byte picture record into its 8 bytes of the file; false for an entry
// the file cannot carry.
bool packPicturePointerEntry(const std::array<std::uint8_t, 24>& record, std::uint8_t out[8]);

class PicturePointerStreamWriterImpl : public NRTMetaStreamWriterImpl {
public:
    std::uint32_t init(const MasterMetadata::PicturePointerTable& table);
    std::uint32_t store() override;
    void close(std::uint32_t& code) override;

private:
    SharedByteBuffer m_encoded;
};

class PicturePointerStreamWriter : public NRTMetaStreamWriter {
public:
    PicturePointerStreamWriter()
        : NRTMetaStreamWriter(kPicturePointerWriter, std::make_unique<PicturePointerStreamWriterImpl>()) {}
    std::uint32_t init(const MasterMetadata::PicturePointerTable& table) {
        return recordResult(impl().init(table));
    }

private:
    PicturePointerStreamWriterImpl& impl() const { return *static_cast<PicturePointerStreamWriterImpl*>(getImpl()); }
};

// What the general metadata check reads of the clip's INDEX entry, in the index's codes.
struct GenMetaIndexClip {
    std::uint8_t umid[22] = {};  // bytes 10 to 31 of the clip's UMID
    std::int32_t fps = 0;
    std::uint64_t dur = 0;
    std::uint32_t ch = 0;
    std::int32_t aspectRatio = 0;
    std::int32_t videoType = 0;
    std::uint64_t videoClipBegin = 0;
    std::int32_t audioType[8] = {};
    std::int32_t rtMetaType = 0;
};

// The fields of the clip's INDEX entry that the check reads.
GenMetaIndexClip genMetaIndexClip(const Index::Clip& clip);

// The clip as the header/footer engine's general-metadata import compares it.
MehfClipParam genMetaDescription(const GenMetaIndexClip& clip);

// Stands in for the engine's general metadata check: tests only, through
// testing/writeraccess/metafiles_access.h.
using GenMetaJudge = std::int32_t (*)(const MasterMetadata::DataArea&, const MehfClipParam&, MasterMetadata::DataArea&);
class GenMetaTestHooks {
    friend struct MetafilesTestAccess;
    // Null restores the engine's check.
    static void setJudge(GenMetaJudge judge);
};

// General metadata as KLV bytes, kept exactly as the caller gave them.
class GeneralMetaStreamWriterImpl : public NRTMetaStreamWriterImpl {
public:
    std::uint32_t setData(const MasterMetadata::DataArea& area);
    // Keeps the bytes only when they describe the clip; refused: kErrGeneralMeta, earlier bytes kept.
    std::uint32_t init(const MasterMetadata::DataArea& area, const GenMetaIndexClip& clip);
    std::uint32_t store() override;
    void close(std::uint32_t& code) override;

private:
    SharedByteBuffer m_bytes;
};

class GeneralMetaStreamWriter : public NRTMetaStreamWriter {
public:
    GeneralMetaStreamWriter()
        : NRTMetaStreamWriter(kGeneralMetaWriter, std::make_unique<GeneralMetaStreamWriterImpl>()) {}
    std::uint32_t setData(const MasterMetadata::DataArea& area) { return recordResult(impl().setData(area)); }
    std::uint32_t init(const MasterMetadata::DataArea& area, const GenMetaIndexClip& clip) {
        return recordResult(impl().init(area, clip));
    }
    std::uint32_t init(const MasterMetadata::DataArea& area, const Index::Clip& clip) {
        return init(area, genMetaIndexClip(clip));
    }

private:
    GeneralMetaStreamWriterImpl& impl() const { return *static_cast<GeneralMetaStreamWriterImpl*>(getImpl()); }
};

// Nothing in this system fills the disc information document; store needs one built or loaded.
class DiscInfoStreamWriterImpl : public NRTMetaStreamWriterImpl, public XMLImpl {
public:
    std::uint32_t store() override;
    void close(std::uint32_t& code) override;
};

class DiscInfoStreamWriter : public NRTMetaStreamWriter {
public:
    DiscInfoStreamWriter() : NRTMetaStreamWriter(kDiscInfoWriter, std::make_unique<DiscInfoStreamWriterImpl>()) {}
    DiscInfoStreamWriterImpl& impl() const { return *static_cast<DiscInfoStreamWriterImpl*>(getImpl()); }
};

}  // namespace NorlWriter
