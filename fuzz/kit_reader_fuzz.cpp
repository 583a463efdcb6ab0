// The kit's full reader over arbitrary bytes, with the default model factory so that header
// metadata is built into sets as in a check.
#include <stdexcept>
#include "fuzz/fuzz_support.h"
#include "truv/TRUVReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reader = truv::createTRUVReader(fuzzsupport::streamOf(data, size), truv::TRUVValidationMode::AS11Extended);
    reader->setMetadataFactory(truv::createTRUVDefaultMetadataFactory());
    reader->setStructureHandler(std::make_shared<truv::MXFStructureHandler>());
    reader->setMetadataHandler(std::make_shared<truv::TRUVMetadataHandler>());
    reader->setIndexHandler(std::make_shared<truv::MXFIndexHandler>());
    reader->setGCStructureHandler(std::make_shared<truv::MXFGCStructureHandler>());
    reader->setSDTICPSystemHandler(std::make_shared<truv::MXFSDTICPSystemHandler>());
    reader->setProxySystemHandler(std::make_shared<truv::MXFLMProxySystemHandler>());
    reader->setGCEssenceHandler(std::make_shared<truv::MXFGCEssenceHandler>());
    reader->setErrorHandler(std::make_shared<fuzzsupport::SilentErrorHandler>());
    reader->read();
    return 0;
}
