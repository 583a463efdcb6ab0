/*
 * Runs one validation of an MXF stream, from opening it to the closing log text. The path overload
 * opens a file and hands the stream to the other overload, which builds the reader and the
 * validator chain, wires them together and reads once. The colour, index and embedded NRT checks
 * come after the read because they use what the chain gathered in it. The error handler is shared
 * by the reader, the head and the chain, and exists only when there is a logger.
 */
#include "core/mxf/mxf_file_validator.h"

#include <utility>
#include "core/mxf/mxf_validator_handler.h"
#include "core/mxf/nrt_grabber.h"
#include "truv/TRUVReader.h"
#include "truv/file_source.h"
#include "core/util/assertion.h"
#include "core/util/cmd.h"
#include "core/util/text_conversion.h"

namespace velk {
namespace veridane {

namespace {

constexpr int kFileOpenMode = 33;
constexpr int kFileOpenFlags = 180;

// Modes other than 10 and 12 fall back to the standard check, so an unknown number is not refused
// here.
truv::TRUVValidationMode::Enum readerMode(int mode) {
    switch (mode) {
        case 10: return truv::TRUVValidationMode::AS11;
        case 12: return truv::TRUVValidationMode::AS11Extended;
        default: return truv::TRUVValidationMode::Standard;
    }
}

void info(const std::shared_ptr<ErrorLogger>& logger, const char* text) {
    if (logger) logger->info(text);
}

ChainSetup makeSetup(const std::string& path, int mode, const std::string& dumpFileName,
                     const std::shared_ptr<ErrorLogger>& logger) {
    ChainSetup setup;
    setup.path = path;
    setup.mode = mode;
    setup.dumpFileName = dumpFileName;
    setup.logger = logger;
    // The handler is built from both the logger and the locator, so the locator comes first.
    // Without a logger both stay unset.
    if (logger) {
        setup.locator = std::make_shared<truv::TRUVOverridableLocator>();
        setup.errorHandler = std::make_shared<truv::TRUVOverridableLocator::ErrorHandler>(logger, setup.locator);
    }
    return setup;
}

void wireReader(truv::TRUVReader& reader, const ValidatorChain& chain) {
    // The handlers come from the chain and not from m_next, so a callback passes through the
    // chain's checks on its way.
    const ChainHandlers& h = chain.handlers();
    reader.setStructureHandler(h.structure);
    reader.setMetadataHandler(h.metadata);
    reader.setIndexHandler(h.index);
    reader.setGCStructureHandler(h.gcStructure);
    reader.setSDTICPSystemHandler(h.system);
    reader.setProxySystemHandler(h.proxy);
    reader.setGCEssenceHandler(h.essence);
    reader.setMetadataFactory(chain.metadataFactory());
    reader.setDarkNRTMetadataKey(kDarkNRTMetadataKey);
}

}  // namespace

MXFFileValidator::MXFFileValidator(std::string dumpFileName) : m_dumpFileName(std::move(dumpFileName)) {}

void MXFFileValidator::validate(const std::string& path, int mode, std::shared_ptr<ErrorLogger> logger) {
    if (logger) logger->info("Opening " + path);
    auto input = truv::openFileStream(util::widen(path), kFileOpenMode, kFileOpenFlags);
    // Covers both an empty pointer and a stream that is already in a failed state.
    if (!input || !input->good()) throw util::cmd::bad_usage("cannot open MXF file for reading");
    validate(path, std::move(input), mode, std::move(logger));
}

void MXFFileValidator::validate(const std::string& path, std::shared_ptr<std::istream> input, int mode,
                                std::shared_ptr<ErrorLogger> logger) {
    ChainSetup setup = makeSetup(path, mode, m_dumpFileName, logger);
    // Copied before setup is moved into the chain below, since the member must not be relied on
    // after the move.
    const std::shared_ptr<truv::ErrorHandler> errorHandler = setup.errorHandler;

    auto reader = truv::createTRUVReader(input, readerMode(mode));
    reader->setErrorHandler(errorHandler);
    // This one object fills all seven handler roles of the chain and passes the calls on to the
    // handlers in m_next.
    auto head = std::make_shared<MXFValidatorHandler>(m_next.structure, m_next.metadata, m_next.index,
                                                      m_next.gcStructure, m_next.system, m_next.proxy,
                                                      m_next.essence);
    head->setErrorHandler(errorHandler);
    ValidatorChain chain(std::move(setup), ChainHandlers{head, head, head, head, head, head, head});
    if (errorHandler) chain.metadataFactory()->setErrorHandler(errorHandler.get());
    wireReader(*reader, chain);

    info(logger, "Validating sequential read");
    try {
        reader->read();
    } catch (...) {
        // The kit leaves its report bracket open when a callback throws; the logger outlives the
        // locator that bracket points it at.
        if (errorHandler) errorHandler->endStream();
        throw;
    }

    chain.checkColourSignalling();
    info(logger, "Validating index tables");
    // Reading up to the end can leave the fail bit set, and seekg does nothing while it is set.
    input->clear();
    input->seekg(0, std::ios::end);
    util::assert_true(input->good(), "stream is good()");
    // The position at the end is the stream's size, so a stream of 1000 bytes passes 1000.
    chain.checkIndexTables(static_cast<std::uint64_t>(std::streamoff(input->tellg())));

    if (!chain.nrtText().empty())
        validateEmbeddedNRT(chain.nrtText(), path, chain.nrtData(), errorHandler.get(), logger.get(), *m_nrtChecks);
    info(logger, "Validation complete");
}

}  // namespace veridane
}  // namespace velk
