#pragma once
// The chain of validators between the kit's reader and the caller's handlers. Each link is
// built with the current handler of every interface it implements and then becomes the current
// handler for them, so the reader calls the link built last and each link passes callbacks in.

#include <memory>
#include <string>
#include <vector>
#include "core/api/error_logger.h"
#include "core/essence/avc/avc_bitstream_validator.h"
#include "core/essence/avc/avc_essence_parser.h"
#include "core/essence/avc/avc_hdr_validator.h"
#include "core/mxf/as11_validator.h"
#include "core/mxf/nrt_grabber.h"
#include "core/mxf/nrt_mxf_data_handler.h"
#include "truv/MetadataFactory.h"
#include "truv/TRUVOverridableLocator.h"
#include "truv/handlers.h"

namespace velk {
namespace veridane {

class MXFIndexValidator;

// One handler per kit interface.
struct ChainHandlers {
    std::shared_ptr<truv::MXFStructureHandler> structure;
    std::shared_ptr<truv::TRUVMetadataHandler> metadata;
    std::shared_ptr<truv::MXFIndexHandler> index;
    std::shared_ptr<truv::MXFGCStructureHandler> gcStructure;
    std::shared_ptr<truv::MXFSDTICPSystemHandler> system;
    std::shared_ptr<truv::MXFLMProxySystemHandler> proxy;
    std::shared_ptr<truv::MXFGCEssenceHandler> essence;
};

// What the links of one read are built from.
struct ChainSetup {
    std::string path;
    int mode = 0;
    std::string dumpFileName;  // empty: no picture dump
    std::shared_ptr<ErrorLogger> logger;
    // The logger behind the overridable locator; both empty without a logger.
    std::shared_ptr<truv::ErrorHandler> errorHandler;
    std::shared_ptr<truv::TRUVOverridableLocator> locator;
};

class ValidatorChain {
public:
    // head: the chain's head, which passes every callback on to the caller's handlers.
    ValidatorChain(ChainSetup setup, const ChainHandlers& head);

    // The handlers the reader calls, and the factory that builds its header metadata.
    const ChainHandlers& handlers() const { return m_current; }
    const std::shared_ptr<truv::MXFMetadataFactory>& metadataFactory() const { return m_factory; }

    // The end-of-file checks, after the read.
    void checkColourSignalling();
    void checkIndexTables(std::uint64_t fileSize);

    const std::string& nrtText() const;
    const std::shared_ptr<lumbra::NonRealtimeMetaMXFData>& nrtData() const { return m_nrtData; }

    // The links, in the order they are built (one row each; rows whose validator is not built
    // yet are kept as places to join).
    void addAVCEssenceParser();
    void addAVCBitstreamValidator();
    void addAVCHDRValidator();
    void addMPEG2BitstreamValidator();
    void addDVStreamValidator();
    // The validators that read one header a picture element (metadata, essence, GC structure).
    template <class Validator>
    void addFrameHeaderValidator();
    void addAudioValidator();
    void addProResBitstreamValidator();
    void addEssenceValidator();
    void addChecksumValidator();
    void addIndexValidator();
    void addAcquisitionValidator();
    void addMetadataValidator();
    void addAS11Validator();
    void addNRTGrabber();
    void addNRTDataHandler();
    void addPictureEssenceDumper();

private:
    void keepCurrentHandlers();

    ChainSetup m_setup;
    ChainHandlers m_current;
    std::shared_ptr<truv::MXFMetadataFactory> m_factory;
    std::shared_ptr<AVCEssenceParser> m_avcParser;
    std::shared_ptr<AVCHDRValidator> m_avcHdr;
    std::shared_ptr<NRTGrabber> m_nrtGrabber;
    std::shared_ptr<MXFIndexValidator> m_indexValidator;
    std::shared_ptr<AS11Validator> m_as11;
    std::shared_ptr<lumbra::NonRealtimeMetaMXFData> m_nrtData;
    std::vector<std::shared_ptr<void>> m_links;  // links and the handlers links point at unowned
};

}  // namespace veridane
}  // namespace velk
