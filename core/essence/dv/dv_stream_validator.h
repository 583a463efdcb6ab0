#pragma once
// Checks the DIF structure of every DV compound element: whole blocks, the block count of the
// system, the fixed block order, the subcode sync blocks and the VAUX source packs.

#include <cstdint>
#include <optional>
#include "core/essence/frame_header/frame_header_validator.h"

namespace velk {
namespace veridane {

class DVStreamValidator : public FrameHeaderValidator, public truv::MXFStructureHandler {
public:
    DVStreamValidator(truv::TRUVMetadataHandler* nextMetadata, truv::MXFGCEssenceHandler* nextEssence,
                      truv::MXFGCStructureHandler* nextGCStructure, truv::MXFStructureHandler* nextStructure);

    void compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;

    void runIn(std::int64_t headerPosition) override;
    void startStream() override;
    void endStream() override;
    void partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) override;
    void endPartition() override;
    void randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) override;

    // The walk over one element, reporting through the validator.
    void checkElement(const std::uint8_t* data, std::uint64_t length);

protected:
    void readHeaderMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    bool isPictureKey(const truv::KLVKey&) const override { return false; }
    bool isOtherWantedKey(const truv::KLVKey& key) const override;
    void checkFrame(const std::uint8_t*, std::uint64_t) override {}
    const util::uuid& inconsistencyId() const override;

private:
    void report(const std::string& text);
    void checkSourcePack(const std::uint8_t* pack);
    void checkSourceControlPack(const std::uint8_t* pack);
    bool is50() const;

    truv::MXFStructureHandler* m_nextStructure;
    std::optional<truv::MXFRational> m_aspectRatio;
    std::optional<truv::MXFRational> m_editRate;
    std::set<std::string> m_texts;
};

}  // namespace veridane
}  // namespace velk
