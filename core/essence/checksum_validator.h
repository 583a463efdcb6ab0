#pragma once
// Sums the picture, sound and data element values of the file and compares the three sums with
// a small text side file (one line per kind: the kind word, a separator, 32 hexadecimal digits).

#include <array>
#include <cstdint>
#include <string>
#include "core/api/error_logger.h"
#include "truv/handlers.h"

namespace velk {
namespace veridane {

using Checksum128 = unsigned __int128;

// Adds the bytes as little-endian 16-byte words, the last one padded with zero high bytes.
void addToChecksum128(const std::uint8_t* bytes, std::uint64_t length, Checksum128& sum);
// Rotates towards the more significant end.
Checksum128 rotateLeft128(Checksum128 value, unsigned bits);

class ChecksumValidator : public truv::MXFStructureHandler,
                          public truv::MXFGCStructureHandler,
                          public truv::MXFGCEssenceHandler {
public:
    ChecksumValidator(std::string checksumPath, truv::MXFStructureHandler* nextStructure,
                      truv::MXFGCStructureHandler* nextGCStructure, truv::MXFGCEssenceHandler* nextEssence);

    void runIn(std::int64_t headerPosition) override;
    void startStream() override;
    void endStream() override;
    void partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) override;
    void endPartition() override;
    void randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) override;
    virtual void setErrorHandler(ErrorLogger* handler) { m_errorHandler = handler; }

    void startGenericContainer(std::uint32_t bodySID) override;
    void endGenericContainer() override;
    void startContentPackage() override;
    void endContentPackage() override;
    void startSystemItem() override;
    void endSystemItem() override;
    void startEssenceItem(std::uint8_t itemType) override;
    void endEssenceItem() override;
    void fillItem(std::uint64_t length) override;
    void unknownItem(const truv::KLVKey& key, std::uint64_t length) override;

    bool acceptElement(const truv::KLVKey& key, std::uint64_t length) override;
    void pictureElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void soundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void dataElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void compoundElement(const truv::KLVKey& key, const std::uint8_t* data, std::uint64_t length) override;
    void setLengthForm(std::uint8_t form) override;

private:
    enum Kind { Video, Audio, Data, KindCount };

    void readChecksumFile();
    bool parseLine(const std::string& line);

    ErrorLogger* m_errorHandler = nullptr;
    std::string m_path;
    truv::MXFStructureHandler* m_nextStructure;
    truv::MXFGCStructureHandler* m_nextGCStructure;
    truv::MXFGCEssenceHandler* m_nextEssence;
    bool m_sideFileRead = false;
    std::array<std::array<std::uint8_t, 16>, KindCount> m_expected{};
    std::array<Checksum128, KindCount> m_totals{};
    std::array<Checksum128, KindCount> m_package{};
    std::uint32_t m_contentPackages = 0;
};

}  // namespace veridane
}  // namespace velk
