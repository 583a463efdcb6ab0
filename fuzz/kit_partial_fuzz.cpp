// The kit's partial reader as format detection drives it: header partition, random index pack,
// then each partition the pack names.
#include <stdexcept>
#include <vector>
#include "fuzz/fuzz_support.h"
#include "truv/TRUVReader.h"

namespace {

class PartitionList : public truv::MXFStructureHandler {
public:
    void randomIndexPack(const std::vector<truv::RandomIndexPackEntry>& entries) override { m_entries = entries; }
    std::vector<truv::RandomIndexPackEntry> m_entries;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reader = truv::createTRUVPartialReader(fuzzsupport::streamOf(data, size));
    auto partitions = std::make_shared<PartitionList>();
    reader->setStructureHandler(partitions);
    reader->setMetadataHandler(std::make_shared<truv::TRUVMetadataHandler>());
    reader->setIndexHandler(std::make_shared<truv::MXFIndexHandler>());
    reader->setErrorHandler(std::make_shared<fuzzsupport::SilentErrorHandler>());
    try {
        reader->readHeaderPartition();
    } catch (const std::runtime_error&) {
        return 0;  // not MXF: the documented refusal
    }
    if (!reader->readRandomIndexPack()) return 0;
    for (const auto& entry : partitions->m_entries) {
        try {
            reader->readPartitionAt(static_cast<std::int64_t>(entry.byteOffset));
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}
