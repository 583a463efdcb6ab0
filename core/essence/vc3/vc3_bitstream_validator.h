#pragma once
// Checks the coding-unit headers of frame-wrapped VC-3 pictures against the compression-ID rules
// and the picture descriptor.

#include <cstdint>
#include <optional>
#include <utility>
#include "core/essence/frame_header/frame_header_validator.h"

namespace velk {
namespace veridane {

struct VC3FrameInfo {
    std::uint16_t compressionID = 0;
    bool progressive = false;
    std::pair<std::uint32_t, std::uint32_t> subsampling{0, 0};
    std::uint32_t bitDepth = 0;
    std::uint16_t spl = 0;
    std::uint16_t alpf = 0;  // halved for a progressive-coded frame of an interlaced source
    std::uint8_t version = 0;
};

// Both throw util::assertion_failure for a compression ID outside the supported set.
std::uint32_t vc3FrameSize(std::uint32_t compressionID);
truv::KLVKey vc3CodingLabel(std::uint32_t compressionID);

// Throws util::assertion_failure at the first rule the frame breaks; reads only [bytes, bytes + length).
VC3FrameInfo parseVC3Frame(const std::uint8_t* bytes, std::uint64_t length);

class VC3BitstreamValidator : public FrameHeaderValidator {
public:
    using FrameHeaderValidator::FrameHeaderValidator;

protected:
    void readHeaderMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    bool isPictureKey(const truv::KLVKey& key) const override;
    void checkFrame(const std::uint8_t* data, std::uint64_t length) override;
    const util::uuid& inconsistencyId() const override;

private:
    std::optional<truv::KLVKey> m_pictureEssenceCoding;
    std::optional<std::uint32_t> m_storedHeight, m_storedWidth, m_componentDepth;
    std::optional<bool> m_fullFrame;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> m_subsampling;
    bool m_codingLabelReported = false;
};

}  // namespace veridane
}  // namespace velk
