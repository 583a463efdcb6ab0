/*
 * Builds a pipeline of validators around seven handler interfaces and offers its outer end to the
 * reader. The constructor walks kChainLinks in order; each add function that goes ahead passes
 * handlers from m_current to a new link as the ones to call next, then puts the link in their
 * place. Links built from raw pointers rely on m_links to keep their next handlers alive.
 * AVCEssenceParser also gets some links as extra handlers, and typed pointers are kept for the
 * checks after the read and for the NRT text and data.
 */
#include "core/mxf/validator_chain.h"

#include <utility>
#include "core/essence/audio_validator.h"
#include "core/essence/checksum_validator.h"
#include "core/essence/dv/dv_stream_validator.h"
#include "core/essence/essence_element_validator.h"
#include "core/essence/mpeg2/mpeg2_bitstream_validator.h"
#include "core/essence/prores/prores_bitstream_validator.h"
#include "core/essence/qrlm/qrlm_bitstream_validator.h"
#include "core/essence/raw/raw_bitstream_validator.h"
#include "core/essence/vc3/vc3_bitstream_validator.h"
#include "core/essence/vral/vral_bitstream_validator.h"
#include "core/mxf/embedded_nrt.h"
#include "core/mxf/acquisition_validator.h"
#include "core/mxf/index_validator.h"
#include "core/mxf/metadata_validator.h"
#include "core/mxf/picture_essence_dumper.h"

namespace velk {
namespace veridane {

namespace {

using AddLink = void (ValidatorChain::*)();

// Pairs a name with the member function that builds the link, so moving a row changes the order of
// calls during the read as well as the build order.
struct ChainLink {
    const char* validator;
    AddLink add;  // null: the validator is not built yet
};

// In build order; the reader calls the last row first. The comment of each row names the
// current handlers it is built with, in argument order, and those it then replaces.
const ChainLink kChainLinks[] = {
    {"AVCEssenceParser", &ValidatorChain::addAVCEssenceParser},  // E, M -> E, M
    {"MXFIndexValidator", &ValidatorChain::addIndexValidator},  // I, S, M, G, E, C, P, mode -> all seven
    {"MXFAcquisitionMetadataValidator", &ValidatorChain::addAcquisitionValidator},  // E, C, M -> E, C, M
    {"AVCBitstreamValidator", &ValidatorChain::addAVCBitstreamValidator},  // M, G, S, I, mode -> M, G, S, I
    {"QrLmBitstreamValidator", &ValidatorChain::addFrameHeaderValidator<QrLmBitstreamValidator>},  // M, E, G -> M, E, G
    {"VC3BitstreamValidator", &ValidatorChain::addFrameHeaderValidator<VC3BitstreamValidator>},  // M, E, G -> M, E, G
    {"RAWBitstreamValidator", &ValidatorChain::addFrameHeaderValidator<RAWBitstreamValidator>},  // M, E, G -> M, E, G
    {"VRALBitstreamValidator", &ValidatorChain::addFrameHeaderValidator<VRALBitstreamValidator>},  // M, E, G -> M, E, G
    {"MPEG2BitstreamValidator", &ValidatorChain::addMPEG2BitstreamValidator},  // M, E, G, S -> M, E, G, S
    {"DVStreamValidator", &ValidatorChain::addDVStreamValidator},  // M, E, G, S -> M, E, G, S
    {"AudioValidator", &ValidatorChain::addAudioValidator},  // M, E, G -> M, E, G
    {"ProResBitstreamValidator", &ValidatorChain::addProResBitstreamValidator},  // E, G, M -> E, G, M
    {"MXFEssenceValidator", &ValidatorChain::addEssenceValidator},  // E, M, G -> E, M, G
    {"MXFMetadataValidator", &ValidatorChain::addMetadataValidator},  // M, S, factory, mode -> M, S; its factory replaces ours
    {"ChecksumValidator", &ValidatorChain::addChecksumValidator},  // path.sum, S, G, E -> S, G, E (the caller's logger)
    {"AVCHDRValidator", &ValidatorChain::addAVCHDRValidator},  // M, S, E, C -> M, S, E, C
    {"AS11Validator", &ValidatorChain::addAS11Validator},  // modes 10 and 12: M, mode -> M (the caller's logger)
    {"NRTGrabber", &ValidatorChain::addNRTGrabber},
    {"NonRealtimeMetaMXFDataHandler", &ValidatorChain::addNRTDataHandler},
    {"PictureEssenceDumper", &ValidatorChain::addPictureEssenceDumper},
};

}  // namespace

// After the walk each field of m_current holds the last link that took that interface. Essence
// callbacks, for example, enter at PictureEssenceDumper when a dump file is named and otherwise at
// AVCHDRValidator, metadata callbacks at NonRealtimeMetaMXFDataHandler, and proxy callbacks at
// MXFIndexValidator, the one link that replaces proxy.
ValidatorChain::ValidatorChain(ChainSetup setup, const ChainHandlers& head)
    : m_setup(std::move(setup)), m_current(head), m_factory(truv::createTRUVDefaultMetadataFactory()) {
    // The rows read m_setup, m_current and m_factory, so these must be filled before the walk
    // starts.
    for (const auto& link : kChainLinks)
        if (link.add) (this->*link.add)();
}

// Goes through the typed pointer because m_current knows the links only by their kit interfaces,
// which do not offer this check.
void ValidatorChain::checkColourSignalling() {
    if (m_avcHdr) m_avcHdr->checkColourSignalling();
}

void ValidatorChain::checkIndexTables(std::uint64_t fileSize) {
    if (m_indexValidator) m_indexValidator->checkIndexTables(fileSize);
}

// The static empty string gives the returned reference something that outlives the call when there
// is no grabber.
const std::string& ValidatorChain::nrtText() const {
    static const std::string none;
    return m_nrtGrabber ? m_nrtGrabber->nrtText() : none;
}

// Has to be built before the index, AVC bitstream, AVC HDR and AS11 links: they register with
// m_avcParser only if it is already set, and a link built earlier would miss the parser's calls
// without any error.
void ValidatorChain::addAVCEssenceParser() {
    keepCurrentHandlers();
    auto parser = std::make_shared<AVCEssenceParser>(m_current.essence.get(), m_current.metadata.get());
    // The link gets a raw pointer; m_setup shares ownership of the handler for as long as the
    // chain lives. Without a logger the setter is skipped.
    if (m_setup.errorHandler) parser->setErrorHandler(m_setup.errorHandler.get());
    m_current.essence = parser;
    m_current.metadata = parser;
    m_avcParser = std::move(parser);
}

// Leaves the essence handler as it is and registers with m_avcParser instead, as the second
// handler after the index validator.
void ValidatorChain::addAVCBitstreamValidator() {
    keepCurrentHandlers();
    auto validator = std::make_shared<AVCBitstreamValidator>(m_current.metadata.get(), m_current.gcStructure.get(),
                                                             m_current.structure.get(), m_current.index.get(),
                                                             m_setup.mode);
    if (m_setup.errorHandler) validator->setErrorHandler(m_setup.errorHandler.get());
    m_current.metadata = validator;
    m_current.gcStructure = validator;
    m_current.structure = validator;
    m_current.index = validator;
    if (m_avcParser) m_avcParser->addHandler(validator);
}

// Joins in two ways, as a link for four interfaces and as the third handler registered with
// m_avcParser.
void ValidatorChain::addAVCHDRValidator() {
    keepCurrentHandlers();
    auto validator = std::make_shared<AVCHDRValidator>(m_current.metadata.get(), m_current.structure.get(),
                                                       m_current.essence.get(), m_current.system.get());
    if (m_setup.errorHandler) validator->setErrorHandler(m_setup.errorHandler.get());
    m_current.metadata = validator;
    m_current.structure = validator;
    m_current.essence = validator;
    m_current.system = validator;
    if (m_avcParser) m_avcParser->addHandler(validator);
    // The move comes last because it leaves validator empty; m_current and the parser must have
    // been given it by then.
    m_avcHdr = std::move(validator);
}

// Differs from addFrameHeaderValidator in also passing and replacing the structure handler.
void ValidatorChain::addMPEG2BitstreamValidator() {
    keepCurrentHandlers();
    auto mpeg2 = std::make_shared<MPEG2BitstreamValidator>(m_current.metadata.get(), m_current.essence.get(),
                                                           m_current.gcStructure.get(), m_current.structure.get());
    if (m_setup.errorHandler) mpeg2->setErrorHandler(m_setup.errorHandler.get());
    mpeg2->setOverridableLocator(m_setup.locator);
    m_current.metadata = mpeg2;
    m_current.essence = mpeg2;
    m_current.gcStructure = mpeg2;
    m_current.structure = mpeg2;
}

// Built right after the MPEG-2 link and for the same four interfaces, so the next handler for each
// of them is the MPEG-2 validator.
void ValidatorChain::addDVStreamValidator() {
    keepCurrentHandlers();
    auto dv = std::make_shared<DVStreamValidator>(m_current.metadata.get(), m_current.essence.get(), m_current.gcStructure.get(),
                                                  m_current.structure.get());
    if (m_setup.errorHandler) dv->setErrorHandler(m_setup.errorHandler.get());
    dv->setOverridableLocator(m_setup.locator);
    m_current.metadata = dv;
    m_current.essence = dv;
    m_current.gcStructure = dv;
    m_current.structure = dv;
}

// Serves the QrLm, VC3, RAW and VRAL rows, whose entries in kChainLinks instantiate it. A type
// used here needs a constructor taking metadata, essence and GC structure in that order, plus
// setErrorHandler and setOverridableLocator. The body is visible only in this source file, so
// another source file cannot instantiate it for a new type.
template <class Validator>
void ValidatorChain::addFrameHeaderValidator() {
    keepCurrentHandlers();
    auto validator = std::make_shared<Validator>(m_current.metadata.get(), m_current.essence.get(), m_current.gcStructure.get());
    if (m_setup.errorHandler) validator->setErrorHandler(m_setup.errorHandler.get());
    validator->setOverridableLocator(m_setup.locator);
    m_current.metadata = validator;
    m_current.essence = validator;
    m_current.gcStructure = validator;
}

// Wired like the frame header links, except that no locator is set.
void ValidatorChain::addAudioValidator() {
    keepCurrentHandlers();
    auto audio = std::make_shared<AudioValidator>(m_current.metadata.get(), m_current.essence.get(), m_current.gcStructure.get());
    if (m_setup.errorHandler) audio->setErrorHandler(m_setup.errorHandler.get());
    m_current.metadata = audio;
    m_current.essence = audio;
    m_current.gcStructure = audio;
}

// All three next handlers are the audio validator, built just before for the same interfaces.
void ValidatorChain::addProResBitstreamValidator() {
    keepCurrentHandlers();
    auto prores = std::make_shared<ProResBitstreamValidator>(m_current.essence.get(), m_current.gcStructure.get(),
                                                             m_current.metadata.get());
    if (m_setup.errorHandler) prores->setErrorHandler(m_setup.errorHandler.get());
    m_current.essence = prores;
    m_current.gcStructure = prores;
    m_current.metadata = prores;
}

// Built after the codec and audio validators, so essence, metadata and GC structure callbacks
// reach this link before them.
void ValidatorChain::addEssenceValidator() {
    keepCurrentHandlers();
    auto essence = std::make_shared<MXFEssenceValidator>(m_current.essence.get(), m_current.metadata.get(),
                                                         m_current.gcStructure.get());
    if (m_setup.errorHandler) essence->setErrorHandler(m_setup.errorHandler.get());
    m_current.essence = essence;
    m_current.metadata = essence;
    m_current.gcStructure = essence;
}

// Metadata stays with the link before, so only structure, GC structure and essence callbacks pass
// through here.
void ValidatorChain::addChecksumValidator() {
    keepCurrentHandlers();
    auto checksum = std::make_shared<ChecksumValidator>(appendToStem(m_setup.path, ".sum"), m_current.structure.get(),
                                                        m_current.gcStructure.get(), m_current.essence.get());
    // Takes the caller's logger directly, not m_setup.errorHandler as the links before it do.
    if (m_setup.logger) checksum->setErrorHandler(m_setup.logger.get());
    m_current.structure = checksum;
    m_current.gcStructure = checksum;
    m_current.essence = checksum;
}

// Must run before an add function overwrites m_current: the assignment may drop the last owner of
// a handler that the new link still points at. All seven are kept whichever ones the link uses, so
// the same handler can be held many times, which costs only a reference count, and a null handler
// is a harmless entry. shared_ptr<void> still destroys each object as its real type.
void ValidatorChain::keepCurrentHandlers() {
    // The links below hold their next handlers unowned.
    m_links.push_back(m_current.structure);
    m_links.push_back(m_current.metadata);
    m_links.push_back(m_current.index);
    m_links.push_back(m_current.gcStructure);
    m_links.push_back(m_current.system);
    m_links.push_back(m_current.proxy);
    m_links.push_back(m_current.essence);
}

// The only link that takes all seven interfaces. It is built second, so its next handlers are the
// parser for essence and metadata and the chain's head for the other five.
void ValidatorChain::addIndexValidator() {
    keepCurrentHandlers();
    auto validator = std::make_shared<MXFIndexValidator>(
        m_current.index.get(), m_current.structure.get(), m_current.metadata.get(), m_current.gcStructure.get(),
        m_current.essence.get(), m_current.system.get(), m_current.proxy.get(), m_setup.mode);
    if (m_setup.errorHandler) validator->setErrorHandler(m_setup.errorHandler.get());
    validator->setLineCounter(m_setup.logger.get());
    validator->setOverridableLocator(m_setup.locator);
    if (m_avcParser) m_avcParser->addHandler(validator);  // the indexer hears every access unit first
    m_current.index = validator;
    m_current.structure = validator;
    m_current.metadata = validator;
    m_current.gcStructure = validator;
    m_current.essence = validator;
    m_current.system = validator;
    m_current.proxy = validator;
    // Kept by its own type so that checkIndexTables can reach it after the read.
    m_indexValidator = std::move(validator);
}

// Built directly after the index validator, which is therefore its next handler for essence,
// system and metadata alike.
void ValidatorChain::addAcquisitionValidator() {
    keepCurrentHandlers();
    auto validator = std::make_shared<MXFAcquisitionMetadataValidator>(
        m_current.essence.get(), m_current.system.get(), m_current.metadata.get());
    if (m_setup.errorHandler) validator->setErrorHandler(m_setup.errorHandler.get());
    m_current.essence = validator;
    m_current.system = validator;
    m_current.metadata = validator;
}

// Wraps the metadata factory as well as two handlers. The validator is given the current factory,
// and the one it returns then takes its place.
void ValidatorChain::addMetadataValidator() {
    keepCurrentHandlers();
    auto validator = std::make_shared<MXFMetadataValidator>(m_current.metadata.get(), m_current.structure.get(),
                                                            m_factory, m_setup.mode);
    if (m_setup.errorHandler) validator->setErrorHandler(m_setup.errorHandler.get());
    validator->setOverridableLocator(m_setup.locator);
    // Must follow the construction above, which needs the previous factory. The reader has to take
    // its factory from metadataFactory() after the chain is built, or it would bypass this one.
    m_factory = validator->recordingFactory();
    m_current.metadata = validator;
    m_current.structure = validator;
}

// In any other mode nothing is built, the chain stays as it was and m_as11 stays null.
void ValidatorChain::addAS11Validator() {
    if (m_setup.mode != AS11Validator::kUKDPPMode && m_setup.mode != AS11Validator::kUHDMode) return;
    auto validator = std::make_shared<AS11Validator>(m_current.metadata.get(), m_setup.mode);
    validator->setErrorHandler(m_setup.logger.get());
    // Still in time after the constructor call, because m_current.metadata is not replaced until
    // the next line.
    keepCurrentHandlers();
    m_current.metadata = validator;
    if (m_avcParser) m_avcParser->addHandler(validator);  // the UHD point's VUI rules
    m_as11 = std::move(validator);
}

// Only the metadata interface is replaced, so only that handler is kept, without the full
// keepCurrentHandlers.
void ValidatorChain::addNRTGrabber() {
    auto grabber = std::make_shared<NRTGrabber>(m_current.metadata.get(), m_setup.errorHandler.get());
    m_links.push_back(m_current.metadata);  // the grabber does not own its next handler
    m_current.metadata = grabber;
    m_nrtGrabber = std::move(grabber);
}

// Creates the record first and shares it with the handler, so nrtData() gives the caller the same
// object the handler was built with. The handler is passed shared pointers to its next handlers,
// not raw ones, so nothing is added to m_links.
void ValidatorChain::addNRTDataHandler() {
    m_nrtData = std::make_shared<lumbra::NonRealtimeMetaMXFData>();
    auto handler = std::make_shared<lumbra::NonRealtimeMetaMXFDataHandler>(
        m_nrtData, m_current.system, m_current.gcStructure, m_current.index, m_current.metadata);
    m_current.system = handler;
    m_current.gcStructure = handler;
    m_current.index = handler;
    m_current.metadata = handler;
}

// Being the last row, the dumper is the first to be asked about an essence element. An empty file
// name leaves the chain without it.
void ValidatorChain::addPictureEssenceDumper() {
    if (m_setup.dumpFileName.empty()) return;
    auto dumper = std::make_shared<PictureEssenceDumper>(m_current.essence.get(), m_setup.dumpFileName);
    m_links.push_back(m_current.essence);  // nor does the dumper
    m_current.essence = dumper;
}

}  // namespace veridane
}  // namespace velk
