/*
 * Parses the XML text of an embedded NRT document, works out its type, validates it against the
 * schema and passes it on for comparison with the clip. Control enters at validateEmbeddedNRT and,
 * once the schema accepts the document, moves to the caller's EmbeddedNRTChecks object. Its
 * validate packs the MXF data into a record and builds the companion check, which
 * validateCompanions then runs. Both steps are virtual, so a subclass can replace either one
 * alone.
 */
#include "core/mxf/embedded_nrt.h"

#include "core/api/message_ids.h"
#include "core/companion/clip_companion_check.h"
#include "core/companion/nrt_validator.h"
#include "core/sidecar/sidecar_reader.h"
#include "core/sidecar/xml_file_type.h"
#include "core/sidecar/xml_layer.h"
#include "core/util/locator.h"

namespace velk {
namespace veridane {

namespace {

// Brackets the document's findings on the handler, also when a step throws.
class HandlerStream {
public:
    HandlerStream(truv::ErrorHandler* handler, const truv::Locator& locator) : m_handler(handler) {
        if (!m_handler) return;
        m_handler->setLocator(locator);
        m_handler->startStream();
    }
    ~HandlerStream() {
        if (m_handler) m_handler->endStream();
    }
    // A copy would call endStream a second time for the same document.
    HandlerStream(const HandlerStream&) = delete;
    HandlerStream& operator=(const HandlerStream&) = delete;

private:
    truv::ErrorHandler* m_handler;
};

}  // namespace

const char* const kNRTSchemaName = "NonRealTimeMetaV210.xsd";

void EmbeddedNRTChecks::validate(const std::string& documentName, const std::shared_ptr<xmlDoc>& document,
                                 const std::string& mxfPath, const std::shared_ptr<lumbra::NonRealtimeMetaMXFData>& data,
                                 truv::ErrorHandler* handler) {
    // Stays null when there is no MXF data; the companion check is still built and run.
    std::shared_ptr<lumbra::ClipMediaMetadata> record;
    if (data) {
        // The move below goes through the shared pointer, so every other holder of data loses its
        // frames too: nothing may read data->frames after this call.
        record = std::make_shared<lumbra::ClipMediaMetadata>();
        record->masterMetadata = data->masterMetadata;
        // The record is the frames' last holder: a long clip's frames are not copied.
        record->frames = std::move(data->frames);
        record->constantEditUnitSize = data->constantBytesPerEditUnit;
    }
    const lumbra::ClipCompanionCheck check(documentName, document.get(), mxfPath, record, handler);
    validateCompanions(check, handler);
}

void EmbeddedNRTChecks::validateCompanions(const lumbra::ClipCompanionCheck& check, truv::ErrorHandler* handler) {
    lumbra::NonRealTimeMetaValidator validator;
    validator.setErrorHandler(handler);
    validator.validate(check);
}

void validateEmbeddedNRT(const std::string& text, const std::string& mxfPath,
                         const std::shared_ptr<lumbra::NonRealtimeMetaMXFData>& data, truv::ErrorHandler* handler,
                         ErrorLogger* logger, EmbeddedNRTChecks& checks) {
    XMLLocator locator;
    // Declared after the locator so that it is destroyed first: the handler still has a live
    // locator when endStream runs, on early returns and exceptions as well.
    HandlerStream stream(handler, locator);
    if (logger) logger->info("Validating embedded NRT metadata");
    const std::string documentName = appendToStem(mxfPath, "M01.XML");
    // A document that is not well-formed (or not UTF-8) has had its fatal finding reported: it ends
    // this step, and the MXF read before it stands.
    try {
        const std::shared_ptr<xmlDoc> document =
            lumbra::makeSharedDoc(lumbra::readXmlFromMemory(text, &locator, handler));
        if (!document) return;
        lumbra::registerSchemaInputCallbacks();
        // Any other document type reaches neither the schema nor the checks, and is reported to
        // the logger alone.
        if (lumbra::detectXmlFileType(document.get()).type == lumbra::XmlFileType::NonRealTimeMeta) {
            if (!lumbra::validateAgainstSchema(document.get(), kNRTSchemaName, &locator, handler,
                                               lumbra::sidecarFileName(documentName)))
                return;
            if (logger) logger->info("XSD Validation successful");
            checks.validate(documentName, document, mxfPath, data, handler);
        } else if (logger) {
            logger->error(E_XMLVALIDATOR_XSD_UNRECOGNISED, "unrecognised XML document schema");
        }
    } catch (const ErrorLogger::FatalErrorException&) {
    }
}

std::string appendToStem(const std::string& path, const std::string& suffix) {
    // Both separators count, so "D:\clip.v2\C0001" has its last dot at 7 and its last separator at
    // 10: the dot belongs to the folder and the suffix follows the whole path.
    const std::size_t dot = path.rfind('.');
    const std::size_t separator = path.find_last_of("/\\");
    const bool hasExtension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
    return (hasExtension ? path.substr(0, dot) : path) + suffix;
}

}  // namespace veridane
}  // namespace velk
