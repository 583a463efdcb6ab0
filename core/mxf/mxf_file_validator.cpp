#include "mxf/mxf_file_validator.h"

#include <utility>
#include "truv/TRUVReader.h"

namespace velk {
namespace veridane {

namespace {

truv::TRUVValidationMode::Enum readerMode(int mode) {
    switch (mode) {
        case 1: return truv::TRUVValidationMode::AS11;
        case 2: return truv::TRUVValidationMode::AS11Extended;
        default: return truv::TRUVValidationMode::Standard;
    }
}

}  // namespace

MXFFileValidator::MXFFileValidator(std::string dumpFileName) : m_dumpFileName(std::move(dumpFileName)) {}

void MXFFileValidator::validate(const std::string&, std::shared_ptr<std::istream> input, int mode,
                                std::shared_ptr<truv::ErrorHandler> logger) {
    auto reader = truv::createTRUVReader(std::move(input), readerMode(mode));
    reader->setErrorHandler(std::move(logger));
    reader->setStructureHandler(m_structure);
    reader->setIndexHandler(m_index);
    reader->setGCStructureHandler(m_gcStructure);
    reader->setSDTICPSystemHandler(m_system);
    reader->setGCEssenceHandler(m_essence);
    reader->read();
}

}  // namespace veridane
}  // namespace velk
