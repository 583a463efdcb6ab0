/*
 * Links into a chain of handlers: callbacks go on to the matching next handler where one is set,
 * and picture elements are also given to the subclass's checkFrame. Header metadata has to come
 * before the essence, because m_enabled starts false and guards the picture checks. Content
 * packages are counted as they start, and that count names the frame in parse errors. The
 * once-only reports share one set of keys that lasts as long as the object.
 */
#include "core/essence/frame_header/frame_header_validator.h"

#include <boost/format.hpp>

namespace velk {
namespace veridane {

FrameHeaderValidator::FrameHeaderValidator(truv::TRUVMetadataHandler* nextMetadata, truv::MXFGCEssenceHandler* nextEssence,
                                           truv::MXFGCStructureHandler* nextStructure)
    : m_nextMetadata(nextMetadata), m_nextEssence(nextEssence), m_nextStructure(nextStructure) {}

void FrameHeaderValidator::startHeaderMetadata() {
    // Each new header metadata starts with the checks off until they are enabled again. m_reported
    // is kept, so findings already made are not repeated.
    m_enabled = false;
    if (m_nextMetadata) m_nextMetadata->startHeaderMetadata();
}
void FrameHeaderValidator::endHeaderMetadata() {
    if (m_nextMetadata) m_nextMetadata->endHeaderMetadata();
}
void FrameHeaderValidator::headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) {
    if (m_nextMetadata) m_nextMetadata->headerMetadata(root);
    readHeaderMetadata(root);
}
void FrameHeaderValidator::darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) {
    if (m_nextMetadata) m_nextMetadata->darkNRTMetadata(bytes, length);
}

bool FrameHeaderValidator::acceptElement(const truv::KLVKey& key, std::uint64_t length) {
    // The next handler's wish counts even while the checks here are off. In turn, it can be passed
    // elements that only this validator asked for.
    if (m_nextEssence && m_nextEssence->acceptElement(key, length)) return true;
    return m_enabled && (isPictureKey(key) || isOtherWantedKey(key));
}

void FrameHeaderValidator::pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->pictureElement(key, data, length);
    // Tested again because an element may have been accepted only for the next handler.
    if (!m_enabled || !isPictureKey(key)) return;
    if (m_locator) {
        // The subtraction takes the stream position as the end of the value: at position 5000 with
        // 1000 bytes of value, the locator is set to 4000. The scope object must live until
        // checkFrame returns, so that findings made there get this position.
        truv::TRUVOverridableLocator::Scope scope(m_locator.get(), m_locator->streampos() - std::streamoff(length));
        checkFrame(data, length);
    } else {
        checkFrame(data, length);
    }
}

void FrameHeaderValidator::dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    // Runs whether or not m_enabled is set, so an override has to test the flag itself if it
    // depends on it.
    inspectDataElement(key, data, length);
    if (m_nextEssence) m_nextEssence->dataElement(key, data, length);
}

void FrameHeaderValidator::reportInconsistency(bool condition, const std::string& bitstreamName, const std::string& metadataName) {
    // The condition is true when both values agree. The key joins both names, so one bitstream
    // value can still be reported against a second metadata property.
    if (condition) return;
    warnOnce(bitstreamName + "&&" + metadataName, inconsistencyId(), bitstreamName + " inconsistent with header metadata " + metadataName);
}

bool FrameHeaderValidator::warnOnce(const std::string& key, const util::uuid& id, const std::string& text) {
    // The handler is tested before the insert, so a call without a handler does not use up the
    // key.
    if (!m_errorHandler || !m_reported.insert(key).second) return false;
    m_errorHandler->warning(id, text);
    return true;
}

bool FrameHeaderValidator::errorOnce(const std::string& key, const util::uuid& id, const std::string& text) {
    // Uses the same set as warnOnce: a key already spent on a warning also silences an error under
    // that key.
    if (!m_errorHandler || !m_reported.insert(key).second) return false;
    m_errorHandler->error(id, text);
    return true;
}

// Not limited to one report, so each frame that fails to parse gets its own error.
void FrameHeaderValidator::reportParseError(const util::uuid& id, const char* codec, const std::string& what) {
    if (m_errorHandler)
        m_errorHandler->error(id, (boost::format("error parsing %s bitstream for frame %d: %s") % codec % m_frameIndex % what).str());
}

void FrameHeaderValidator::soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->soundElement(key, data, length);
}
void FrameHeaderValidator::compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) {
    if (m_nextEssence) m_nextEssence->compoundElement(key, data, length);
}
void FrameHeaderValidator::setLengthForm(std::uint8_t form) {
    if (m_nextEssence) m_nextEssence->setLengthForm(form);
}
void FrameHeaderValidator::startGenericContainer(std::uint32_t bodySID) {
    if (m_nextStructure) m_nextStructure->startGenericContainer(bodySID);
}
void FrameHeaderValidator::endGenericContainer() {
    if (m_nextStructure) m_nextStructure->endGenericContainer();
}
void FrameHeaderValidator::startContentPackage() {
    if (m_nextStructure) m_nextStructure->startContentPackage();
    // Starting from -1, the first content package becomes frame 0. Nothing resets the count at a
    // new generic container, so numbering runs on across containers.
    ++m_frameIndex;
}
void FrameHeaderValidator::endContentPackage() {
    if (m_nextStructure) m_nextStructure->endContentPackage();
}
void FrameHeaderValidator::startSystemItem() {
    if (m_nextStructure) m_nextStructure->startSystemItem();
}
void FrameHeaderValidator::endSystemItem() {
    if (m_nextStructure) m_nextStructure->endSystemItem();
}
void FrameHeaderValidator::startEssenceItem(std::uint8_t itemType) {
    if (m_nextStructure) m_nextStructure->startEssenceItem(itemType);
}
void FrameHeaderValidator::endEssenceItem() {
    if (m_nextStructure) m_nextStructure->endEssenceItem();
}
void FrameHeaderValidator::fillItem(std::uint64_t length) {
    if (m_nextStructure) m_nextStructure->fillItem(length);
}
void FrameHeaderValidator::unknownItem(const truv::KLVKey& key, std::uint64_t length) {
    if (m_nextStructure) m_nextStructure->unknownItem(key, length);
}

}  // namespace veridane
}  // namespace velk
