#pragma once
// Checks the frame, picture and slice headers of every ProRes frame and compares the frame
// header with what the container says: the picture descriptor of an MXF file, or the sample
// entry values a movie-file check hands in through the setters.

#include <cstdint>
#include "core/essence/frame_header/frame_header_validator.h"

namespace velk {
namespace veridane {

// True when `code` holds the four characters of `text` as big-endian bytes; `text` must have
// exactly four characters ("valid FourCC").
bool matchesFourCC(const char* text, const std::uint32_t& code);

namespace fourcc {
extern const std::uint32_t apco, apcs, apcn, apch, ap4h, ap4x;
extern const std::uint32_t in24, soun, tmcd, vide;
}  // namespace fourcc

class ProResBitstreamValidator : public FrameHeaderValidator {
public:
    ProResBitstreamValidator(truv::MXFGCEssenceHandler* nextEssence, truv::MXFGCStructureHandler* nextStructure,
                             truv::TRUVMetadataHandler* nextMetadata);

    bool acceptElement(const truv::KLVKey& key, std::uint64_t length) override;
    void pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;

    // Movie mode: the sample entry's values (0 for a colour code skips its comparison).
    virtual void setFourCC(std::uint32_t fourCC) { m_fourCC = fourCC; }
    // 0 progressive; 1 or 9 top field first; 6 or 14 bottom field first.
    virtual void setFieldOrdering(std::int32_t ordering) { m_fieldOrdering = ordering; }
    virtual void setPictureSize(std::uint16_t width, std::uint16_t height) {
        m_width = width;
        m_height = height;
    }
    virtual void setColourParameters(std::uint16_t primaries, std::uint16_t transfer, std::uint16_t matrix) {
        m_primaries = primaries;
        m_transfer = transfer;
        m_matrix = matrix;
    }

protected:
    void readHeaderMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    bool isPictureKey(const truv::KLVKey& key) const override;
    void checkFrame(const std::uint8_t* data, std::uint64_t length) override;
    const util::uuid& inconsistencyId() const override;

private:
    enum Value { Width, Height, Flavour, FieldLayout, Primaries, Transfer, Matrix };
    void mismatch(bool held, Value value);
    void checkOperatingPoint(std::uint64_t length);
    void parseFrame(const std::uint8_t* data, std::uint64_t length);

    bool m_mxfMode = false;
    std::uint32_t m_fourCC = 0;
    std::int32_t m_fieldOrdering = 0;
    std::uint16_t m_width = 0, m_height = 0;
    std::uint16_t m_primaries = 0, m_transfer = 0, m_matrix = 0;
};

}  // namespace veridane
}  // namespace velk
