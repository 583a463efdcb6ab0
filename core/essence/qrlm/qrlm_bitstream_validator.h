#pragma once
// Walks the start codes of every frame-wrapped MPEG-4 studio-profile picture, reads its video
// object layer and compares it with the descriptors and the material edit rate.

#include <cstdint>
#include <optional>
#include <utility>
#include "core/essence/frame_header/frame_header_validator.h"

namespace velk {
namespace veridane {

struct QrLmFrameInfo {
    std::uint8_t profile_and_level = 0;
    bool progressive_sequence = false;
    bool rgb_components = false;
    std::pair<std::uint32_t, std::uint32_t> chroma{0, 0};
    std::uint32_t bit_depth = 0;
    std::uint32_t video_object_layer_width = 0;
    std::uint32_t video_object_layer_height = 0;
    truv::MXFRational frameRate{0, 0};
    std::uint64_t bitRate = 0;
    std::uint64_t firstFieldSize = 0, secondFieldSize = 0;
};

// Throws util::assertion_failure for a profile and level without a label.
truv::KLVKey qrlmCodingLabel(std::uint8_t profileAndLevel);

// Throws util::assertion_failure at the first rule the frame breaks; reads only [bytes, bytes + length).
QrLmFrameInfo parseQrLmFrame(const std::uint8_t* bytes, std::uint64_t length);

class QrLmBitstreamValidator : public FrameHeaderValidator {
public:
    using FrameHeaderValidator::FrameHeaderValidator;
    void setProfileAndLevel(std::uint8_t value);

protected:
    void readHeaderMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    bool isPictureKey(const truv::KLVKey& key) const override;
    void checkFrame(const std::uint8_t* data, std::uint64_t length) override;
    const util::uuid& inconsistencyId() const override;

private:
    enum class Kind { CDCI, RGBA };
    std::optional<std::uint8_t> m_profileAndLevel;
    bool m_profileMismatch = false;
    std::optional<truv::KLVKey> m_pictureEssenceCoding;
    bool m_codingLabelReported = false;
    std::optional<std::uint32_t> m_displayHeight, m_displayWidth, m_componentDepth, m_bitRate;
    std::optional<bool> m_fullFrame;
    std::optional<Kind> m_kind;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> m_subsampling;
    std::optional<truv::MXFRational> m_editRate;
    bool m_frameSizeReported = false;
    bool m_fieldSizeReported = false;
};

}  // namespace veridane
}  // namespace velk
