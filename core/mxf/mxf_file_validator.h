#pragma once
// Reads one MXF file once through the kit's reader. The validators of the chain sit between the
// reader and the handlers given here (the checker's own stream checks).

#include <istream>
#include <memory>
#include <string>
#include "truv/ErrorHandler.h"
#include "truv/handlers.h"

namespace velk {
namespace veridane {

class MXFFileValidator {
public:
    // dumpFileName: where the picture essence is written when not empty.
    explicit MXFFileValidator(std::string dumpFileName);

    void setStructureHandler(std::shared_ptr<truv::MXFStructureHandler> handler) { m_structure = std::move(handler); }
    void setIndexHandler(std::shared_ptr<truv::MXFIndexHandler> handler) { m_index = std::move(handler); }
    void setGCStructureHandler(std::shared_ptr<truv::MXFGCStructureHandler> handler) {
        m_gcStructure = std::move(handler);
    }
    void setSDTICPSystemHandler(std::shared_ptr<truv::MXFSDTICPSystemHandler> handler) {
        m_system = std::move(handler);
    }
    void setGCEssenceHandler(std::shared_ptr<truv::MXFGCEssenceHandler> handler) { m_essence = std::move(handler); }

    // mode 0 is the standard check. Findings go to the logger; its fatal error ends the read.
    void validate(const std::string& path, std::shared_ptr<std::istream> input, int mode,
                  std::shared_ptr<truv::ErrorHandler> logger);

private:
    std::string m_dumpFileName;
    std::shared_ptr<truv::MXFStructureHandler> m_structure;
    std::shared_ptr<truv::MXFIndexHandler> m_index;
    std::shared_ptr<truv::MXFGCStructureHandler> m_gcStructure;
    std::shared_ptr<truv::MXFSDTICPSystemHandler> m_system;
    std::shared_ptr<truv::MXFGCEssenceHandler> m_essence;
};

}  // namespace veridane
}  // namespace velk
