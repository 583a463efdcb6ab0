#pragma once
// Checks the 16-byte header of every RAW picture element against its length, the picture
// descriptor and the camera type announced by the acquisition metadata.

#include <cstdint>
#include <optional>
#include "core/essence/frame_header/frame_header_validator.h"

namespace velk {
namespace veridane {

struct RAWFrameInfo {
    std::uint32_t typeCode = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    truv::KLVKey cameraType;
};

// Throws util::assertion_failure for a type that has no label.
truv::KLVKey rawCodingLabel(std::uint32_t typeCode);

// Throws util::assertion_failure at the first rule the frame breaks; reads only the first 16 bytes.
RAWFrameInfo parseRAWFrame(const std::uint8_t* bytes, std::uint64_t length);

class RAWBitstreamValidator : public FrameHeaderValidator {
public:
    using FrameHeaderValidator::FrameHeaderValidator;

    enum class CameraTypeSource { Frame, Metadata };
    void checkCameraType(const truv::KLVKey& identifier, CameraTypeSource source);

protected:
    void readHeaderMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    bool isPictureKey(const truv::KLVKey& key) const override;
    bool isOtherWantedKey(const truv::KLVKey& key) const override;
    void checkFrame(const std::uint8_t* data, std::uint64_t length) override;
    void inspectDataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    const util::uuid& inconsistencyId() const override;

private:
    std::optional<truv::KLVKey> m_pictureEssenceCoding;
    std::optional<std::uint32_t> m_storedHeight, m_storedWidth;
    bool m_codingLabelReported = false;
    bool m_cameraTypeReported = false;
    std::optional<truv::KLVKey> m_cameraType;
    CameraTypeSource m_cameraTypeSource = CameraTypeSource::Frame;
};

}  // namespace veridane
}  // namespace velk
