#pragma once
// The base of every target object: one file or folder the library writes on a volume.

#include <cstdint>
#include <string>
#include "writer/metafiles/clip_param.h"
#include "writer/disc/zyma_ctrl_volume.h"

class OBase {
public:
    using WriteMode = std::int32_t;
    using FILE_TYPE = std::int32_t;

    struct ReserveFileCreationInfo {
        std::int32_t numberOfFiles = 0;
        std::int32_t numberOfFolders = 0;
    };

    // What the target is opened for. A change asks the volume's change guard at once
    // (ZymaCtrlVolume::openVolumeHandleForChange): good() tells 0x88000013 for a write-protected
    // volume, 0x87000007 for an isolated one. A read of a document that the caller may change
    // later leaves the guard to the commit of that change, which asks it.
    enum class Access { Change, Read };

    OBase(const std::wstring& rootPath, const std::wstring& name, _NORL_NAMING_MODE namingMode,
          WriteMode writeMode, FILE_TYPE fileType, std::int32_t instanceType, Access access = Access::Change);
    // Copies would release the privileged mode and volume handle only one of them acquired.
    OBase(const OBase&) = delete;
    OBase& operator=(const OBase&) = delete;

    virtual ReserveFileCreationInfo getReserveFileCreationInfo() const { return {}; }
    virtual ~OBase();
    virtual std::wstring getBasePath() const { return m_basePath; }
    virtual std::wstring getTargetId() const { return m_targetId; }
    virtual std::wstring getTargetFolderPath() const;
    virtual void setTargetFolderName(const std::wstring& name) { m_targetFolderName = name; }

    std::uint32_t good() const { return m_status; }
    _NORL_NAMING_MODE getNamingMode() const { return m_namingMode; }
    WriteMode getWriteMode() const { return m_writeMode; }
    FILE_TYPE getFileType() const { return m_fileType; }
    std::wstring getAliasName() const { return m_aliasName; }
    std::wstring getQarinRootPath() const { return m_rootPath; }
    std::wstring getQarinPath() const { return m_qarinPath; }

    ZymaCtrlVolume& getZymaCtrlVolume() { return m_ctrlVolume; }
    VolumeHandle getVolumeHandle() const { return m_ctrlVolume.getVolumeHandle(); }
    bool openVolumeHandle() { return m_ctrlVolume.openVolumeHandle(); }
    void closeVolumeHandle() { m_ctrlVolume.closeVolumeHandle(); }
    std::uint32_t enterPrivilegedMode() { return m_ctrlVolume.enterPrivilegedMode(true); }
    void exitPrivilegedMode() { m_ctrlVolume.exitPrivilegedMode(); }

    bool fileSystemNameCheck();
    std::int64_t getMinimumFreeSpaceSize() const;
    std::uint32_t checkFreeSpaceSize();
    std::uint32_t reserveFileCreation();
    std::uint32_t checkZymaFreeSpaceAndReserve();

protected:
    ZymaCtrlVolume m_ctrlVolume;
    std::uint32_t m_status = 0;
    _NORL_NAMING_MODE m_namingMode;
    std::wstring m_targetId;
    std::wstring m_aliasName;
    std::wstring m_rootPath;
    std::wstring m_qarinPath;
    std::wstring m_basePath;
    std::wstring m_targetFolderName;
    WriteMode m_writeMode;
    FILE_TYPE m_fileType;
};
