#pragma once
// Checks one MXF file in one sequential pass: the kit's reader calls the validator chain, whose
// head passes every callback to the handlers given here (the checker's own stream checks). After
// the read come the end-of-file checks and the embedded NRT.

#include <istream>
#include <memory>
#include <string>
#include "core/api/error_logger.h"
#include "core/mxf/embedded_nrt.h"
#include "core/mxf/validator_chain.h"
#include "truv/handlers.h"

namespace velk {
namespace veridane {

class FileValidator {
public:
    virtual ~FileValidator() = default;
    virtual void validate(const std::string& path, int mode, std::shared_ptr<ErrorLogger> logger) = 0;
};

class MXFFileValidator : public FileValidator {
public:
    // dumpFileName: where the picture essence is written when not empty.
    explicit MXFFileValidator(std::string dumpFileName);

    // Opens the file; throws util::cmd::bad_usage when it cannot be read.
    void validate(const std::string& path, int mode, std::shared_ptr<ErrorLogger> logger) override;
    // The path only names the side files. Mode 0 is the standard check, 10 and 12 the AS-11 checks.
    // The logger may be empty; its fatal error ends the read.
    virtual void validate(const std::string& path, std::shared_ptr<std::istream> input, int mode,
                          std::shared_ptr<ErrorLogger> logger);

    void setStructureHandler(std::shared_ptr<truv::MXFStructureHandler> handler) { m_next.structure = std::move(handler); }
    void setMetadataHandler(std::shared_ptr<truv::TRUVMetadataHandler> handler) { m_next.metadata = std::move(handler); }
    void setIndexHandler(std::shared_ptr<truv::MXFIndexHandler> handler) { m_next.index = std::move(handler); }
    void setGCStructureHandler(std::shared_ptr<truv::MXFGCStructureHandler> handler) {
        m_next.gcStructure = std::move(handler);
    }
    void setSDTICPSystemHandler(std::shared_ptr<truv::MXFSDTICPSystemHandler> handler) {
        m_next.system = std::move(handler);
    }
    void setProxySystemHandler(std::shared_ptr<truv::MXFLMProxySystemHandler> handler) {
        m_next.proxy = std::move(handler);
    }
    void setGCEssenceHandler(std::shared_ptr<truv::MXFGCEssenceHandler> handler) { m_next.essence = std::move(handler); }

    // The checks a schema-valid embedded NRT document goes to; a default that checks nothing.
    void setEmbeddedNRTChecks(std::shared_ptr<EmbeddedNRTChecks> checks) { m_nrtChecks = std::move(checks); }

private:
    std::string m_dumpFileName;
    ChainHandlers m_next;
    std::shared_ptr<EmbeddedNRTChecks> m_nrtChecks = std::make_shared<EmbeddedNRTChecks>();
};

}  // namespace veridane
}  // namespace velk
