#pragma once
// The disc's DISCMETA.XML kept as a DOM document: its disc id reference read, the user disc id
// set or removed, the key frame renamed with its clip or deleted, stored as disc metadata text.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_stream_writer.h"

namespace NorlWriter {

inline constexpr std::size_t kMaxUserDiscIdBytes = 127;

class DiscMetaStreamWriterImpl : public NRTMetaStreamWriterImpl, public XMLImpl {
public:
    // Every operation returns 0 or the failure's code.
    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& layoutPath);
    // A new document of the disc with that id, initialised now: the two elements every disc
    // metadata holds.
    std::uint32_t init(const std::uint8_t discId[16]);
    // Re-reads a text through the metadata library, against the provider volume's index.
    std::uint32_t parse(const NRTMetaFileProvider& provider, const std::uint8_t* text, std::size_t length);
    // All zero under another root.
    std::uint32_t getQarinIdRef(std::uint8_t out[16]);
    // UTF-16, well-formed, at most 127 bytes in UTF-8.
    std::uint32_t setUserDiscId(const std::u16string& text);
    std::uint32_t setUserDiscId(const std::wstring& text);
    std::uint32_t deleteUserDiscId();
    std::uint32_t renameKeyFrameClip(const std::wstring& oldClipId, const std::wstring& newClipId);
    // The clip's key frame, the clip found in the provider volume's index.
    std::uint32_t deleteDiscKeyFrame(const NRTMetaFileProvider& provider, const std::wstring& clipId);
    std::uint32_t store() override;
    void close(std::uint32_t& code) override;

protected:
    std::uint32_t parseImpl(const std::uint8_t* text, std::size_t length, std::uint8_t* buffer,
                            std::size_t& size) override {
        return parseImplDiscMeta(text, length, buffer, size);
    }
};

class DiscMetaStreamWriter : public NRTMetaStreamWriter {
public:
    DiscMetaStreamWriter() : NRTMetaStreamWriter(kDiscMetaWriter, std::make_unique<DiscMetaStreamWriterImpl>()) {}
    DiscMetaStreamWriterImpl& impl() const { return *static_cast<DiscMetaStreamWriterImpl*>(getImpl()); }

    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& layoutPath) {
        return recordResult(impl().load(volume, layoutPath));
    }
    std::uint32_t init(const std::uint8_t discId[16]) { return recordResult(impl().init(discId)); }
    std::uint32_t parse(const std::uint8_t* text, std::size_t length) {
        if (!provider()) return kErrNoIndex;
        return recordResult(impl().parse(*provider(), text, length));
    }
    bool parseDiscmeta(const std::uint8_t* text, std::size_t length, const std::string& indexDiscId, bool& norl23) {
        return XMLImpl::parseDiscmeta(text, length, indexDiscId, norl23);
    }
    std::uint32_t getQarinIdRef(std::uint8_t out[16]) { return recordResult(impl().getQarinIdRef(out)); }
    std::uint32_t setUserDiscId(const std::u16string& text) { return recordResult(impl().setUserDiscId(text)); }
    std::uint32_t setUserDiscId(const std::wstring& text) { return recordResult(impl().setUserDiscId(text)); }
    std::uint32_t deleteUserDiscId() { return recordResult(impl().deleteUserDiscId()); }
    std::uint32_t renameKeyFrameClip(const std::wstring& o, const std::wstring& n) {
        return recordResult(impl().renameKeyFrameClip(o, n));
    }
    std::uint32_t deleteDiscKeyFrame(const std::wstring& clipId) {
        if (!provider()) return kErrNoIndex;
        return recordResult(impl().deleteDiscKeyFrame(*provider(), clipId));
    }
    // The index read from that QARIN folder of the volume instead of the provider's.
    std::uint32_t deleteDiscKeyFrame(MetaVolumeFiles& volume, const std::wstring& qarinFolder,
                                     const std::wstring& clipId);
};

}  // namespace NorlWriter
