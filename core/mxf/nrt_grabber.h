#pragma once
// Collects the clip's embedded non-real-time metadata (NRT XML) during the read: from the
// text-based DM track of the material package, or from dark NRT data the kit hands over.

#include <string>
#include "truv/ErrorHandler.h"
#include "truv/HeaderMetadata.h"
#include "truv/handlers.h"

namespace velk {
namespace veridane {

// The header-metadata KLV that carries an NRT document as it stands, outside any set.
extern const truv::KLVKey kDarkNRTMetadataKey;

class NRTGrabber : public truv::TRUVMetadataHandler {
public:
    // Neither pointer is owned; the error handler may be null.
    NRTGrabber(truv::TRUVMetadataHandler* next, truv::ErrorHandler* errorHandler);

    void startHeaderMetadata() override;
    void endHeaderMetadata() override;
    // Every delivery searches again, so the last header metadata that carries NRT wins.
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) override;

    // UTF-8; empty when the file carries none.
    const std::string& nrtText() const { return m_nrtText; }

private:
    void takeText(const truv::TextBasedObject& object);

    truv::TRUVMetadataHandler* m_next;
    truv::ErrorHandler* m_errorHandler;
    std::string m_nrtText;
};

}  // namespace veridane
}  // namespace velk
