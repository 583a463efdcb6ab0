#pragma once
// Test support: what the MXF kit finds fatal when it reads a written file.

#include <memory>
#include <sstream>
#include <string>

#include "truv/MetadataFactory.h"
#include "truv/TRUVReader.h"

namespace kittest {

class Findings : public truv::ErrorHandler {
public:
    void setLocator(const truv::Locator&) override {}
    void startStream() override {}
    void endStream() override {}
    void warning(const util::uuid&, const std::string&) override {}
    void error(const util::uuid&, const std::string&) override {}
    void fatalError(const util::uuid&, const std::string& t) override { fatal += t + "\n"; }
    std::string fatal;
};

// The fatal findings of a full read, one a line; empty when there are none.
inline std::string kitFatal(const std::string& bytes) {
    auto findings = std::make_shared<Findings>();
    auto reader = truv::createTRUVReader(std::make_shared<std::istringstream>(bytes), truv::TRUVValidationMode::Standard);
    auto factory = truv::createTRUVDefaultMetadataFactory();
    factory->setErrorHandler(findings.get());
    reader->setMetadataFactory(factory);
    reader->setErrorHandler(findings);
    reader->read();
    return findings->fatal;
}

}  // namespace kittest
