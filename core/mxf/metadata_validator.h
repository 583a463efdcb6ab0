/*
 * Takes in both the metadata and the structure callbacks of a read in one object that also holds
 * the handlers that come next. A factory wrapper notes the sets as they are built, and a partition
 * list is bound to the initializer member, so the header checks can draw on set order and file
 * layout as well as on the metadata itself. The wrapper writes through a borrowed vector pointer,
 * which ties its use to the lifetime of that vector.
 */
#pragma once
// Checks each header metadata as it arrives: repetitions against the first instance, the place of
// the text-based DM sets, the Preface's KAG alignment, package UMIDs, and clip duration and start
// timecode rules.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "core/mxf/index_calculator.h"
#include "truv/ErrorHandler.h"
#include "truv/HeaderMetadata.h"
#include "truv/MasterMetadata.h"
#include "truv/MetadataFactory.h"
#include "truv/TRUVOverridableLocator.h"
#include "truv/handlers.h"

namespace velk {
namespace veridane {

// The position starts at 0, so a record whose position was not filled in cannot be told from one
// at the very start.
struct RecordedSet {
    truv::KLVKey key;
    std::int64_t position = 0;
};

class MXFMetadataValidator : public truv::TRUVMetadataHandler, public truv::MXFStructureHandler {
public:
    // Notes the key and position of every set the wrapped factory builds.
    class RecordingMetadataFactory : public truv::MXFMetadataFactory {
    public:
        // Shares ownership of the wrapped factory but only borrows the vector, which must outlive
        // this object. The calls defined inline go straight to the wrapped factory.
        RecordingMetadataFactory(std::shared_ptr<truv::MXFMetadataFactory> factory, std::vector<RecordedSet>* sets)
            : m_sets(sets), m_factory(std::move(factory)) {}
        void setErrorHandler(truv::ErrorHandler* handler) override { m_factory->setErrorHandler(handler); }
        void startHeaderMetadata(const truv::Primer& primer) override { m_factory->startHeaderMetadata(primer); }
        void createSet(const truv::KLVPacket& packet) override;
        std::shared_ptr<truv::MetadataRoot> endHeaderMetadata() override { return m_factory->endHeaderMetadata(); }
        void setReaderLocator(const truv::Locator* locator) override { m_factory->setReaderLocator(locator); }

    private:
        std::vector<RecordedSet>* m_sets;
        std::shared_ptr<truv::MXFMetadataFactory> m_factory;
    };

    // Neither next handler is owned.
    MXFMetadataValidator(truv::TRUVMetadataHandler* metadata, truv::MXFStructureHandler* structure,
                         std::shared_ptr<truv::MXFMetadataFactory> factory, int mode);

    void startHeaderMetadata() override;
    void endHeaderMetadata() override;
    void headerMetadata(const std::shared_ptr<truv::MetadataRoot>& root) override;
    void darkNRTMetadata(const std::uint8_t* bytes, std::uint64_t length) override;
    // Stores a borrowed pointer and goes no further. The recording factory has its own setter, so
    // its handler has to be set separately.
    virtual void setErrorHandler(truv::ErrorHandler* handler) { m_errorHandler = handler; }
    // Hands out shared ownership, so a caller can keep the factory longer than the validator and
    // must not build sets with it after the recorded vector is gone.
    virtual std::shared_ptr<RecordingMetadataFactory> recordingFactory() const { return m_factory; }
    virtual void setOverridableLocator(std::shared_ptr<truv::TRUVOverridableLocator> locator) {
        m_locator = std::move(locator);
    }

    void runIn(std::int64_t headerPosition) override;
    void startStream() override;
    void endStream() override;
    void partition(const truv::KLVKey& key, const truv::PartitionPack& pack, std::uint64_t packSize) override;
    void endPartition() override;
    void randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) override;

private:
    void checkSetOrder();
    void compareWithFirst(const truv::TRUVMasterMetadata& m);
    void checkKagAlignment(const truv::Preface& preface);
    bool checkSourcePackage(const std::shared_ptr<truv::ContentStorage>& storage);
    void checkMaterialPackage(const std::shared_ptr<truv::ContentStorage>& storage, std::uint32_t kind, bool studioProfile);
    void checkDuration(std::int64_t duration, const truv::MXFRational& rate, bool hasTimecode,
                       std::int64_t startTimecode, bool dropFrame);
    void warn(const util::uuid& id, const std::string& text);
    void error(const util::uuid& id, const std::string& text);

    truv::ErrorHandler* m_errorHandler = nullptr;
    truv::TRUVMetadataHandler* m_nextMetadata;
    truv::MXFStructureHandler* m_nextStructure;
    std::shared_ptr<truv::TRUVOverridableLocator> m_locator;
    std::vector<RecordedSet> m_recordedSets;
    std::shared_ptr<RecordingMetadataFactory> m_factory;
    // Shared ownership keeps the instance alive for later comparisons, after the callback that
    // delivered it has returned.
    std::shared_ptr<truv::TRUVMasterMetadata> m_firstInstance;
    int m_mode;
    PartitionList m_partitionList;
    // Given the address of this object's own list. Being declared after that list, it is destroyed
    // first. A member-wise copy of the validator would not rebind it to the copy's list.
    MXFIndexCalculator::InitializingStructureHandler m_initializer{&m_partitionList, nullptr};
};

// A UMID check of a package: the word is "source" or "material".
void checkUmid(const truv::UMID& umid, const std::string& word, truv::ErrorHandler* handler);

}  // namespace veridane
}  // namespace velk
