/*
 * Works as one link in a chain of essence and metadata handlers: each callback goes on to the next
 * handler, and the picture elements of an AVC file are then parsed here as well. Header metadata
 * has to come before the essence, because it decides whether elements are parsed at all and
 * whether the bitstream parser keeps its state between them. Parsed access units go to the
 * registered listeners; an exception on the way is reported as a bitstream error.
 */
#include "core/essence/avc/avc_essence_parser.h"

#include "core/api/message_ids.h"
#include "core/essence/essence_header.h"
#include "core/mxf/mxf_helpers.h"

namespace velk {
namespace veridane {

bool isAvcPictureElementKey(const truv::KLVKey& key) {
    static const truv::KLVKey avc = truv::keyFromString("06.0e.2b.34.01.02.01.01.0d.01.03.01.15.01.05.00");
    return key.equalsIgnoringVersion(avc);
}

AVCEssenceParser::AVCEssenceParser(truv::MXFGCEssenceHandler* nextEssence, truv::TRUVMetadataHandler* nextMetadata)
    : m_nextEssence(nextEssence), m_nextMetadata(nextMetadata) {}

bool AVCEssenceParser::acceptElement(const truv::KLVKey& key, std::uint64_t length) {
    // An element wanted only by this link still reaches the next handler's pictureElement, so that
    // handler must cope with elements it declined.
    bool wanted = m_nextEssence && m_nextEssence->acceptElement(key, length);
    return wanted || (m_isAvc && isAvcPictureElementKey(key));
}

void AVCEssenceParser::pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->pictureElement(key, data, length);
    if (m_isAvc && isAvcPictureElementKey(key)) parseElement(data, length);
}

void AVCEssenceParser::parseElement(const std::uint8_t* data, std::uint64_t length) {
    // Long-GOP elements may rely on parameter sets and picture order state from earlier ones, so
    // their parser lives on; intra-only elements each start afresh.
    if (!m_parser || m_intraOnly) m_parser = std::make_shared<AVCParser>();
    try {
        AVCParser::BitStream bits(data, static_cast<std::size_t>(length));
        std::unique_ptr<AVCSequenceParameterSet> sps1, sps2;
        std::unique_ptr<AVCPictureParameterSet> pps1, pps2;
        AVCAccessUnitInfo first, second;
        std::vector<std::int32_t> types1, types2;
        m_parser->parseAccessUnit(bits, sps1, pps1, first, types1);
        bool secondPresent = bits.find_pattern(0x00000109, 0xFFFFFFFF);
        // secondPresent can be true while second stays empty: a delimiter after a frame picture is
        // noted, but the unit behind it is not parsed.
        if (first.fieldPicture && secondPresent) {
            bits.seek(-4);
            m_parser->parseAccessUnit(bits, sps2, pps2, second, types2);
        }
        // The local unique_ptrs own the parameter sets, so these raw pointers die with this call;
        // a listener that needs one later must copy it.
        first.sps = sps1.get();
        first.pps = pps1.get();
        second.sps = sps2.get();
        second.pps = pps2.get();
        for (const auto& handler : m_handlers)
            handler->accessUnit(first, second, secondPresent, types1, types2, length);
    } catch (const std::exception& e) {
        if (m_errorHandler)
            m_errorHandler->error(E_MXFVALIDATOR_AVC_BITSTREAM_ERROR, std::string("error parsing AVC bitstream: ") + e.what());
    }
}

void AVCEssenceParser::soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->soundElement(key, data, length);
}

void AVCEssenceParser::dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->dataElement(key, data, length);
}

void AVCEssenceParser::compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->compoundElement(key, data, length);
}

void AVCEssenceParser::setLengthForm(std::uint8_t form) {
    if (m_nextEssence) m_nextEssence->setLengthForm(form);
}

void AVCEssenceParser::startHeaderMetadata() {
    if (m_nextMetadata) m_nextMetadata->startHeaderMetadata();
}

void AVCEssenceParser::endHeaderMetadata() {
    if (m_nextMetadata) m_nextMetadata->endHeaderMetadata();
}

void AVCEssenceParser::darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) {
    if (m_nextMetadata) m_nextMetadata->darkNRTMetadata(bytes, length);
}

void AVCEssenceParser::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    if (m_nextMetadata) m_nextMetadata->headerMetadata(root);
    m_isAvc = isAvcKind(essenceContainerKind(root));
    if (!m_isAvc) return;
    auto picture = sourcePictureDescriptor(root);
    if (!picture) return;
    if (auto avc = avcSubDescriptor(picture)) {
        // Once there is a sub-descriptor the coding label below is not consulted; without a MaxGOP
        // m_intraOnly keeps its earlier value.
        if (avc->hasMaxGOP()) m_intraOnly = avc->getMaxGOP() == 1;
        return;
    }
    static const MaskedLabel intraFamily =
        MaskedLabel::fromTemplate(truv::keyFromString("06.0e.2b.34.04.01.01.00.04.01.02.02.01.32.00.00"));
    if (!picture->hasPictureEssenceCoding()) return;
    truv::KLVKey coding = picture->getPictureEssenceCoding();
    std::uint8_t family = coding[14];
    if (intraFamily.matches(coding) && (family == 0x21 || family == 0x31 || family == 0x32)) m_intraOnly = true;
}

}  // namespace veridane
}  // namespace velk
