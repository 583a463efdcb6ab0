#pragma once
// Records one component on a volume: checks the volume and the format, writes the essence file
// in a working folder, then the metadata files, and gives the folder its final name.

#include <cstdint>
#include <memory>
#include "platform/discfs/discfs.h"

#include "writer/component/comp_master_meta.h"
#include "writer/component/comp_stream_writer.h"
#include "writer/component/comp_volume.h"
#include "writer/component/comp_write_manager.h"

namespace NorlWriter {

inline constexpr std::uint32_t kDrvLastClipId = 0x8F000001;
inline constexpr std::uint32_t kDrvCreateFolder = 0x8F000002;
inline constexpr std::uint32_t kDrvFormatCheck = 0x8F000003;
inline constexpr std::uint32_t kDrvFormatMix = 0x8F000004;
inline constexpr std::uint32_t kDrvMaxFrames = 0x8F000005;
inline constexpr std::uint32_t kDrvDiscFull = 0x8F000006;
inline constexpr std::uint32_t kDrvUmidUsed = 0x8F000007;
inline constexpr std::uint32_t kDrvProvider = 0x8F000009;
inline constexpr std::uint32_t kDrvMoveFile = 0x8F00000A;
inline constexpr std::uint32_t kDrvStdException = 0x8F00000B;
inline constexpr std::uint32_t kDrvUnknownException = 0x8F00000C;
inline constexpr std::uint32_t kDrvTooShort = 0x8F00000D;
inline constexpr std::uint32_t kDrvUnknownFps = 0x8F00000E;
inline constexpr std::uint32_t kDrvNonAudio = 0x8F00000F;

class ComponentDriver : public ComponentSink {
public:
    ComponentDriver(ComponentTarget target, std::shared_ptr<ComponentVolume> volume);
    // An unfinished component's working folder is removed by the volume's check and repair.
    ~ComponentDriver() override;
    ComponentDriver(const ComponentDriver&) = delete;
    ComponentDriver& operator=(const ComponentDriver&) = delete;

    void begin(const ComponentMasterMetadata& meta) override;
    void put(const std::uint8_t* data, std::uint32_t length) override;
    void end() override;

    const ComponentWriteInfo& writeInfo() const { return m_info; }
    bool hasWorkingFolder() const { return m_writing != nullptr; }
    std::wstring workingFolderPath() const;
    std::wstring finalFolderPath() const;

private:
    template <class Step>
    void guarded(const wchar_t* function, Step step);
    void cleanUp(ComponentDriverException& e);
    void dropWriters();
    void createWorkingFolder();
    void leaveWorkingFolder();
    void beginSteps(const ComponentMasterMetadata& meta);
    void endSteps();

    ComponentTarget m_target;
    std::shared_ptr<ComponentVolume> m_volume;
    std::shared_ptr<AnnulusFileIO::ComponentWriteManager> m_manager;
    std::shared_ptr<ComponentStreamWriter> m_stream;
    ComponentWriteInfo m_info;
    // The working folder's mark, from its making until the component leaves it: while it is
    // held, checks in every process leave the folder alone.
    std::unique_ptr<discfs::WritingMark> m_writing;
};

}  // namespace NorlWriter
