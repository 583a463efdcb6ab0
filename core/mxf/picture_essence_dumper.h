#pragma once
// Copies the values of the picture elements, back to back, into a file (a debugging aid the
// check driver never asks for).

#include <fstream>
#include <string>
#include "truv/handlers.h"

namespace velk {
namespace veridane {

class PictureEssenceDumper : public truv::MXFGCEssenceHandler {
public:
    // next is not owned and may be null. The file is created here.
    PictureEssenceDumper(truv::MXFGCEssenceHandler* next, const std::string& fileName);

    // Wants every picture element, and whatever the next handler wants.
    bool acceptElement(const truv::KLVKey& key, std::uint64_t length) override;
    void pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void setLengthForm(std::uint8_t form) override;

    static bool isPictureElementKey(const truv::KLVKey& key);

private:
    truv::MXFGCEssenceHandler* m_next;
    std::ofstream m_out;
};

}  // namespace veridane
}  // namespace velk
