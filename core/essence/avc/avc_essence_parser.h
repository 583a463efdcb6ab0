#pragma once
// Parses every AVC picture element of the file once, in place, and hands its access units to the
// listeners (index, bitstream, colour signalling, AS-11) in the order they were added.

#include <memory>
#include <vector>
#include "core/essence/avc/avc_essence_parser_handler.h"
#include "core/essence/avc/avc_parser.h"
#include "truv/ErrorHandler.h"
#include "truv/handlers.h"

namespace velk {
namespace veridane {

class AVCEssenceParser : public truv::MXFGCEssenceHandler, public truv::TRUVMetadataHandler {
public:
    AVCEssenceParser(truv::MXFGCEssenceHandler* nextEssence, truv::TRUVMetadataHandler* nextMetadata);

    bool acceptElement(const truv::KLVKey& key, std::uint64_t length) override;
    void pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void setLengthForm(std::uint8_t form) override;

    void setErrorHandler(truv::ErrorHandler* handler) { m_errorHandler = handler; }
    void addHandler(std::shared_ptr<AVCEssenceParserHandler> handler) { m_handlers.push_back(std::move(handler)); }

    void startHeaderMetadata() override;
    void endHeaderMetadata() override;
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) override;

    bool isAvc() const { return m_isAvc; }
    // Lets a test feed AVC elements without header metadata.
    void forceAvcForTest() { m_isAvc = true; }
    bool intraOnly() const { return m_intraOnly; }

private:
    void parseElement(const std::uint8_t* data, std::uint64_t length);

    truv::MXFGCEssenceHandler* m_nextEssence;
    truv::TRUVMetadataHandler* m_nextMetadata;
    truv::ErrorHandler* m_errorHandler = nullptr;
    std::vector<std::shared_ptr<AVCEssenceParserHandler>> m_handlers;
    bool m_isAvc = false;
    bool m_intraOnly = false;
    std::shared_ptr<AVCParser> m_parser;
};

// The picture element key of AVC essence (version byte ignored).
bool isAvcPictureElementKey(const truv::KLVKey& key);

}  // namespace veridane
}  // namespace velk
