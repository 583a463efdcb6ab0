#pragma once
// The disc's DISCMETA.XML kept as a DOM document: its disc id reference read, the user disc id
// set or removed, the key frame renamed with its clip or deleted, stored as disc metadata text.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metafiles/mf_dom.h"
#include "metafiles/mf_stream_writer.h"

struct IdxIndex;

namespace NorlWriter {

inline constexpr std::size_t kMaxUserDiscIdBytes = 127;

// Re-writes a disc metadata text through the metadata library against the index record: parse,
// 720p halving, key-frame checks, then serialise into out (size: in room, out bytes written).
std::uint32_t rewriteDiscMetaText(IdxIndex* index, const std::uint8_t* text, std::size_t length, std::uint8_t* out,
                                  std::size_t& size);

class DiscMetaStreamWriterImpl : public NRTMetaStreamWriterImpl, public XMLImpl {
public:
    // Every operation returns 0 or the failure's code.
    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& layoutPath);
    // Re-reads a text through the metadata library, against the given INDEX.XML bytes.
    std::uint32_t parse(const std::uint8_t* text, std::size_t length, const std::uint8_t* indexBytes,
                        std::size_t indexLength);
    // True when the text parses and refers to the index's disc id; norl23 tells whether it is
    // of the older versions.
    bool parseDiscmeta(const std::uint8_t* text, std::size_t length, const std::string& indexDiscId, bool& norl23);
    // All zero under another root.
    std::uint32_t getQarinIdRef(std::uint8_t out[16]);
    // UTF-16, well-formed, at most 127 bytes in UTF-8.
    std::uint32_t setUserDiscId(const std::u16string& text);
    std::uint32_t setUserDiscId(const std::wstring& text);
    std::uint32_t deleteUserDiscId();
    std::uint32_t renameKeyFrameClip(const std::wstring& oldClipId, const std::wstring& newClipId);
    // index: the disc's INDEX.XML record.
    std::uint32_t deleteDiscKeyFrame(IdxIndex* index, const std::wstring& clipId);
    std::uint32_t store() override;
    void close(std::uint32_t& code) override;
};

class DiscMetaStreamWriter : public NRTMetaStreamWriter {
public:
    DiscMetaStreamWriter() : NRTMetaStreamWriter(kDiscMetaWriter, std::make_unique<DiscMetaStreamWriterImpl>()) {}
    DiscMetaStreamWriterImpl& impl() const { return *static_cast<DiscMetaStreamWriterImpl*>(getImpl()); }

    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& layoutPath) {
        return recordResult(impl().load(volume, layoutPath));
    }
    std::uint32_t parse(const std::uint8_t* text, std::size_t length, const std::uint8_t* indexBytes,
                        std::size_t indexLength) {
        return recordResult(impl().parse(text, length, indexBytes, indexLength));
    }
    bool parseDiscmeta(const std::uint8_t* text, std::size_t length, const std::string& indexDiscId, bool& norl23) {
        return impl().parseDiscmeta(text, length, indexDiscId, norl23);
    }
    std::uint32_t getQarinIdRef(std::uint8_t out[16]) { return recordResult(impl().getQarinIdRef(out)); }
    std::uint32_t setUserDiscId(const std::u16string& text) { return recordResult(impl().setUserDiscId(text)); }
    std::uint32_t setUserDiscId(const std::wstring& text) { return recordResult(impl().setUserDiscId(text)); }
    std::uint32_t deleteUserDiscId() { return recordResult(impl().deleteUserDiscId()); }
    std::uint32_t renameKeyFrameClip(const std::wstring& o, const std::wstring& n) {
        return recordResult(impl().renameKeyFrameClip(o, n));
    }
    // The index is read from the QARIN folder's INDEX.XML (or INDEX.BUP).
    std::uint32_t deleteDiscKeyFrame(MetaVolumeFiles& volume, const std::wstring& qarinFolder,
                                     const std::wstring& clipId);
};

}  // namespace NorlWriter
