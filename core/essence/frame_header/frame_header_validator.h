#pragma once
// The common frame of the validators that read one header per frame-wrapped picture element and
// compare it with the picture descriptor: every callback goes on to the next handler first, the
// element checks run only for the file kind a subclass switches on, and parse failures are
// reported per frame.

#include "core/essence/essence_header.h"
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include "truv/ErrorHandler.h"
#include "truv/HeaderMetadata.h"
#include "truv/TRUVOverridableLocator.h"
#include "truv/handlers.h"
#include "truv/uuid.h"

namespace velk {
namespace veridane {


class FrameHeaderValidator : public truv::TRUVMetadataHandler,
                             public truv::MXFGCEssenceHandler,
                             public truv::MXFGCStructureHandler {
public:
    FrameHeaderValidator(truv::TRUVMetadataHandler* nextMetadata, truv::MXFGCEssenceHandler* nextEssence,
                         truv::MXFGCStructureHandler* nextStructure);

    void startHeaderMetadata() override;
    void endHeaderMetadata() override;
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) override;
    virtual void setErrorHandler(truv::ErrorHandler* handler) { m_errorHandler = handler; }
    virtual void setOverridableLocator(std::shared_ptr<truv::TRUVOverridableLocator> locator) {
        m_locator = std::move(locator);
    }

    bool acceptElement(const truv::KLVKey& key, std::uint64_t length) override;
    void pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void setLengthForm(std::uint8_t form) override;

    void startGenericContainer(std::uint32_t bodySID) override;
    void endGenericContainer() override;
    void startContentPackage() override;
    void endContentPackage() override;
    void startSystemItem() override;
    void endSystemItem() override;
    void startEssenceItem(std::uint8_t itemType) override;
    void endEssenceItem() override;
    void fillItem(std::uint64_t length) override;
    void unknownItem(const truv::KLVKey& key, std::uint64_t length) override;

protected:
    // Reads the descriptor values once the next handler has seen the root.
    virtual void readHeaderMetadata(const std::shared_ptr<truv::MetadataRoot>& root) = 0;
    virtual bool isPictureKey(const truv::KLVKey& key) const = 0;
    // Further keys the subclass wants delivered (ANC data); none by default.
    virtual bool isOtherWantedKey(const truv::KLVKey&) const { return false; }
    // Runs with the locator pointing at the element's value.
    virtual void checkFrame(const std::uint8_t* data, std::uint64_t length) = 0;
    // Sees a data element before it goes on.
    virtual void inspectDataElement(const truv::KLVKey&, const std::uint8_t*, std::uint64_t) {}
    virtual const util::uuid& inconsistencyId() const = 0;

    // Once per pair and file: "<bitstream> inconsistent with header metadata <metadata>".
    void reportInconsistency(bool condition, const std::string& bitstreamName, const std::string& metadataName);
    // A warning under `key` once per file; false when nothing was reported.
    bool warnOnce(const std::string& key, const util::uuid& id, const std::string& text);
    bool errorOnce(const std::string& key, const util::uuid& id, const std::string& text);
    void reportParseError(const util::uuid& id, const char* codec, const std::string& what);
    void warning(const util::uuid& id, const std::string& text) {
        if (m_errorHandler) m_errorHandler->warning(id, text);
    }
    void error(const util::uuid& id, const std::string& text) {
        if (m_errorHandler) m_errorHandler->error(id, text);
    }

    bool m_enabled = false;
    std::int64_t m_frameIndex = -1;
    truv::ErrorHandler* m_errorHandler = nullptr;

private:
    truv::TRUVMetadataHandler* m_nextMetadata;
    truv::MXFGCEssenceHandler* m_nextEssence;
    truv::MXFGCStructureHandler* m_nextStructure;
    std::shared_ptr<truv::TRUVOverridableLocator> m_locator;
    std::set<std::string> m_reported;
};

}  // namespace veridane
}  // namespace velk
