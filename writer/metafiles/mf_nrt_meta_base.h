#pragma once
// The base of the clip and edit-list NRT metadata writers: re-reading an M01.XML text through
// the metadata library, the document's root attributes, its store and the reads both answer.

#include <cstdint>
#include <memory>
#include <string>

#include <xercesc/dom/DOM.hpp>

#include "writer/metafiles/mf_dom.h"
#include "writer/metafiles/mf_stream_writer.h"

namespace NorlWriter {

// The change-point bound the library applies to NRT records.
inline constexpr std::uint32_t kNrtChangePointLimit = 11100;

inline constexpr wchar_t kNrtLibNamespace[] = L"urn:schemas-lumbraMedia:lib:ver.2.00";
inline constexpr wchar_t kNrtVelkNamespace[] = L"urn:schemas-velk-com:pro:nrtExtention:2003";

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

// What the clip's and the edit list's non-real-time documents share.
class NRTMetaImplBase : public NRTMetaReadBase {
public:
    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& layoutPath);
    // Re-reads a caller's text through the metadata library into the document.
    std::uint32_t parse(const NRTMetaFileProvider& provider, const std::uint8_t* text, std::size_t length);
    using XMLImpl::parse;
    std::uint32_t store() override;
    void close(std::uint32_t& code) override;
    // A value that does not scan as a duration reads as none.
    std::uint32_t getDuration(std::int64_t& out) const;
    std::uint32_t getTargetMaterial(std::uint8_t out[32]) const;

protected:
    void afterParse() override;
    void beforeSerialize() override;
    // Null unless the document element is NonRealTimeMeta.
    xercesc::DOMElement* nrtRoot() const;
    // A new document of the mode's namespace with the root attributes of a parsed one.
    xercesc::DOMElement& createNrtDocument();
};

// The LTC change table of a frame-rate code, appended to root, and one change point in it.
xercesc::DOMElement& appendLtcChangeTable(xercesc::DOMElement& root, std::int32_t fpsCode);
void appendLtcChange(xercesc::DOMElement& table, std::uint64_t frameCount, const std::uint8_t timecode[4],
                     std::int32_t status);

// The facade operations both non-real-time writers offer.
class NRTMetaDocStreamWriter : public NRTMetaStreamWriter {
public:
    std::uint32_t load(MetaVolumeFiles& volume, const std::wstring& layoutPath) {
        return recordResult(base().load(volume, layoutPath));
    }
    // Reads against the provider's index.
    std::uint32_t parse(const std::uint8_t* text, std::size_t length) {
        if (!provider()) return kErrNoIndex;
        return recordResult(base().parse(*provider(), text, length));
    }
    std::uint32_t getDuration(std::int64_t& out) { return recordResult(base().getDuration(out)); }
    std::uint32_t getTargetMaterial(std::uint8_t out[32]) { return recordResult(base().getTargetMaterial(out)); }

protected:
    NRTMetaDocStreamWriter(std::int32_t kind, std::unique_ptr<NRTMetaImplBase> impl)
        : NRTMetaStreamWriter(kind, std::move(impl)) {}

private:
    NRTMetaImplBase& base() const { return *static_cast<NRTMetaImplBase*>(getImpl()); }
};

// Frame-rate codes of the first clip or edit list of the index with that 22-byte UMID; 0 for none.
std::int32_t indexClipFrameRate(const IdxIndex* index, const std::uint8_t* umid22);
std::int32_t indexEditlistFrameRate(const IdxIndex* index, const std::uint8_t* umid22);

}  // namespace NorlWriter
