#pragma once
// What the component driver asks of the volume it records on: the medium, the index's formats
// and UMIDs, the recordable frames, the metadata files, and check and repair after a failure.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "writer/component/comp_master_meta.h"

namespace NorlWriter {

// The component as a target on a volume: paths in the native form, each folder with a trailing slash.
struct ComponentTarget {
    std::wstring root;
    std::wstring componentId;  // "P0001"
    std::wstring aliasName;
    std::uint32_t namingMode = 1;
    std::wstring qarinPath() const;
    std::wstring basePath() const;  // the CMPTR folder
};

class ComponentVolume {
public:
    virtual ~ComponentVolume() = default;
    virtual bool isWriteOnce() = 0;
    // Nothing when the index cannot be read; else whether the rate may join what the index holds.
    virtual std::optional<bool> formatCheck(std::int32_t fps, bool mixed) = 0;
    virtual bool isUmidUsed(const std::uint8_t umid[32]) = 0;
    virtual std::optional<std::wstring> lastClipId() = 0;
    // {volume, one clip}, nothing for a rate outside the table.
    virtual std::optional<std::pair<std::int64_t, std::int64_t>> maxRecordableFrames(std::int32_t fps) = 0;
    virtual ComponentStepResult writeMetadataFiles(const ComponentWriteInfo& info) = 0;
    // The repair status (0 nothing, 1 forward, 2 back, 3 failed).
    virtual std::int32_t checkAndRepair() = 0;
};

// The formats and UMID tails an index lists.
struct IndexFacts {
    std::vector<std::int32_t> clipFps, componentFps;  // frame-rate codes 1..8
    std::vector<std::array<std::uint8_t, 22>> umidTails;
    std::vector<std::wstring> clipIds, componentIds, editlistIds;
};
// Nothing when the QARIN folder holds no readable INDEX.XML.
std::optional<IndexFacts> readIndexFacts(const std::wstring& qarinPath);

// The volume's own answers: its medium, INDEX.XML, the recordable-frame table and the repair.
class DiscComponentVolume : public ComponentVolume {
public:
    explicit DiscComponentVolume(ComponentTarget target) : m_target(std::move(target)) {}
    bool isWriteOnce() override;
    std::optional<bool> formatCheck(std::int32_t fps, bool mixed) override;
    bool isUmidUsed(const std::uint8_t umid[32]) override;
    std::optional<std::wstring> lastClipId() override;
    std::optional<std::pair<std::int64_t, std::int64_t>> maxRecordableFrames(std::int32_t fps) override;
    ComponentStepResult writeMetadataFiles(const ComponentWriteInfo& info) override;
    std::int32_t checkAndRepair() override;
    const ComponentTarget& target() const { return m_target; }

private:
    ComponentTarget m_target;
};

}  // namespace NorlWriter
