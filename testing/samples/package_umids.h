#pragma once
// The header metadata of a written MXF file as the kit reads it (its Prefaces, its material package
// UMIDs), for tests that compare what the writer recorded with its source and its documents.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "truv/HeaderMetadata.h"
#include "truv/MasterMetadata.h"
#include "truv/MetadataFactory.h"
#include "truv/TRUVReader.h"

namespace vdntest {

inline std::string upperHex(const std::uint8_t* bytes, std::size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Every Preface of a header metadata the kit reads in the file (the footer's too, where it has one).
inline std::vector<std::shared_ptr<const truv::Preface>> prefacesOf(const std::string& bytes) {
    struct Prefaces : truv::TRUVMetadataHandler {
        void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override {
            if (auto p = std::dynamic_pointer_cast<const truv::Preface>(root)) found.push_back(p);
        }
        std::vector<std::shared_ptr<const truv::Preface>> found;
    };
    auto reader = truv::createTRUVReader(std::make_shared<std::istringstream>(bytes), truv::TRUVValidationMode::Standard);
    auto handler = std::make_shared<Prefaces>();
    reader->setMetadataFactory(truv::createTRUVDefaultMetadataFactory());
    reader->setMetadataHandler(handler);
    reader->read();
    return handler->found;
}

// The material package UMID of every header metadata the kit reads in the file, as hex.
inline std::vector<std::string> materialPackageUmids(const std::string& bytes) {
    std::vector<std::string> out;
    for (const auto& p : prefacesOf(bytes)) {
        const truv::UMID u = truv::createTRUVMasterMetadata(p)->getMaterialPackageUID();
        out.push_back(upperHex(u.bytes.data(), u.bytes.size()));
    }
    return out;
}

}  // namespace vdntest
