#pragma once
// Checks the header of every camera-negative (V-RAL) picture element: its structure, its length
// for the coded type and display size, and its picture size against the descriptor.

#include <cstdint>
#include <optional>
#include <vector>
#include "core/essence/frame_header/frame_header_validator.h"

namespace velk {
namespace veridane {

struct VRALFrameHeader {
    std::uint32_t width = 0;
    std::uint32_t halfHeight = 0;
    std::uint64_t headerSize = 0;
    std::uint64_t auxLength = 0;
    std::vector<std::uint64_t> rLengths;  // the non-zero ones, in bytes
    std::uint64_t totalLength = 0;
};

// Type codes and their coding labels; both throw util::assertion_failure outside the table.
std::uint32_t vralCodingType(const truv::KLVKey& label);
truv::KLVKey vralCodingLabel(std::uint32_t type);
// The element length of a type at a display size; throws util::assertion_failure when unknown.
std::uint64_t vralFrameLength(std::uint32_t type, std::uint32_t displayWidth, std::uint32_t displayHeight);

// Throws util::assertion_failure at the first rule the frame breaks; reads only [bytes, bytes + length).
VRALFrameHeader parseVRALFrame(const std::uint8_t* bytes, std::uint64_t length);

class VRALBitstreamValidator : public FrameHeaderValidator {
public:
    using FrameHeaderValidator::FrameHeaderValidator;

protected:
    void readHeaderMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    bool isPictureKey(const truv::KLVKey& key) const override;
    bool isOtherWantedKey(const truv::KLVKey& key) const override;
    void checkFrame(const std::uint8_t* data, std::uint64_t length) override;
    void inspectDataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    const util::uuid& inconsistencyId() const override;

private:
    std::optional<truv::KLVKey> m_pictureEssenceCoding;
    std::optional<std::uint32_t> m_storedHeight, m_storedWidth, m_displayHeight, m_displayWidth;
    bool m_codingTypeReported = false;
};

}  // namespace veridane
}  // namespace velk
