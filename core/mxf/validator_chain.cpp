#include "mxf/validator_chain.h"

#include <utility>
#include "mxf/picture_essence_dumper.h"

namespace velk {
namespace veridane {

namespace {

using AddLink = void (ValidatorChain::*)();

struct ChainLink {
    const char* validator;
    AddLink add;  // null: the validator is not built yet
};

// In build order; the reader calls the last row first. The comment of each row names the
// current handlers it is built with, in argument order, and those it then replaces.
const ChainLink kChainLinks[] = {
    {"AVCEssenceParser", nullptr},                 // E, M -> E, M
    {"MXFIndexValidator", nullptr},                // I, S, M, G, E, C, P, mode -> all seven
    {"MXFAcquisitionMetadataValidator", nullptr},  // E, C, M -> E, C, M
    {"AVCBitstreamValidator", nullptr},            // M, G, S, I, mode -> M, G, S, I
    {"QrLmBitstreamValidator", nullptr},           // M, E, G -> M, E, G
    {"VC3BitstreamValidator", nullptr},            // M, E, G -> M, E, G
    {"RAWBitstreamValidator", nullptr},            // M, E, G -> M, E, G
    {"VRALBitstreamValidator", nullptr},           // M, E, G -> M, E, G
    {"MPEG2BitstreamValidator", nullptr},          // M, E, G, S -> M, E, G, S
    {"DVStreamValidator", nullptr},                // M, E, G, S -> M, E, G, S
    {"AudioValidator", nullptr},                   // M, E, G -> M, E, G
    {"ProResBitstreamValidator", nullptr},         // E, G, M -> E, G, M
    {"MXFEssenceValidator", nullptr},              // E, M, G -> E, M, G
    {"MXFMetadataValidator", nullptr},             // M, S, factory, mode -> M, S; its factory replaces ours
    {"ChecksumValidator", nullptr},                // path.sum, S, G, E -> S, G, E (the caller's logger)
    {"AVCHDRValidator", nullptr},                  // M, S, E, C -> M, S, E, C
    {"AS11Validator", &ValidatorChain::addAS11Validator},   // modes 10 and 12: M, mode -> M (the caller's logger)
    {"NRTGrabber", &ValidatorChain::addNRTGrabber},
    {"NonRealtimeMetaMXFDataHandler", &ValidatorChain::addNRTDataHandler},
    {"PictureEssenceDumper", &ValidatorChain::addPictureEssenceDumper},
};

}  // namespace

ValidatorChain::ValidatorChain(ChainSetup setup, const ChainHandlers& head)
    : m_setup(std::move(setup)), m_current(head), m_factory(truv::createTRUVDefaultMetadataFactory()) {
    for (const auto& link : kChainLinks)
        if (link.add) (this->*link.add)();
}

void ValidatorChain::checkColourSignalling() {
    // The colour-signalling validator's check joins here; it runs unless it ran during the read.
}

void ValidatorChain::checkIndexTables(std::uint64_t) {
    // The index validator's end-of-file check joins here.
}

const std::string& ValidatorChain::nrtText() const {
    static const std::string none;
    return m_nrtGrabber ? m_nrtGrabber->nrtText() : none;
}

void ValidatorChain::addAS11Validator() {
    if (m_setup.mode != AS11Validator::kUKDPPMode && m_setup.mode != AS11Validator::kUHDMode) return;
    auto validator = std::make_shared<AS11Validator>(m_current.metadata.get(), m_setup.mode);
    validator->setErrorHandler(m_setup.logger.get());
    m_links.push_back(m_current.metadata);  // the validator does not own its next handler
    m_current.metadata = validator;
    m_as11 = std::move(validator);
}

void ValidatorChain::addNRTGrabber() {
    auto grabber = std::make_shared<NRTGrabber>(m_current.metadata.get(), m_setup.errorHandler.get());
    m_links.push_back(m_current.metadata);  // the grabber does not own its next handler
    m_current.metadata = grabber;
    m_nrtGrabber = std::move(grabber);
}

void ValidatorChain::addNRTDataHandler() {
    m_nrtData = std::make_shared<lumbra::NonRealtimeMetaMXFData>();
    auto handler = std::make_shared<lumbra::NonRealtimeMetaMXFDataHandler>(
        m_nrtData, m_current.system, m_current.gcStructure, m_current.index, m_current.metadata);
    m_current.system = handler;
    m_current.gcStructure = handler;
    m_current.index = handler;
    m_current.metadata = handler;
}

void ValidatorChain::addPictureEssenceDumper() {
    if (m_setup.dumpFileName.empty()) return;
    auto dumper = std::make_shared<PictureEssenceDumper>(m_current.essence.get(), m_setup.dumpFileName);
    m_links.push_back(m_current.essence);  // nor does the dumper
    m_current.essence = dumper;
}

}  // namespace veridane
}  // namespace velk
