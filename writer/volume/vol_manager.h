#pragma once
// The object behind each exported volume call: one operation on one volume, with at most one
// repair when a changing operation fails after it touched the volume. It holds the volume for
// its lifetime, so an operation's reads and changes of the documents are one critical section
// across threads and processes.

#include <cstdint>
#include <memory>
#include <string>
#include "writer/volume/vol_repair.h"
#include "writer/volume/volume_param.h"

class ZymaCtrlVolume;
namespace discfs {
class VolumeHold;
}

// The table-of-contents documents the tree check reads.
class QarinDocuments {
public:
    virtual ~QarinDocuments() = default;
    // Loads INDEX.XML of the QARIN folder and compares it with the volume parameters.
    virtual std::uint32_t loadAndCheckIndex(const std::wstring& qarinPath, bool& hasComponents,
                                            std::string& text) = 0;
    // The same with the caller's parameters, which decide the format-mix and TESK rules.
    virtual std::uint32_t loadAndCheckIndex(const std::wstring& qarinPath, const _Volume_Param&,
                                            bool& hasComponents, std::string& text) {
        return loadAndCheckIndex(qarinPath, hasComponents, text);
    }
    // Loads and checks the alias list kept in the given file of the QARIN folder.
    virtual std::uint32_t loadAndCheckAlias(const std::wstring& qarinPath, const std::wstring& fileName) = 0;
};

// The volume's own INDEX.XML and ALIAS.XML, read afresh for each question.
class QarinVolumeDocuments : public QarinDocuments, public IndexIdSource {
public:
    explicit QarinVolumeDocuments(const std::wstring& qarinPath) : m_qarinPath(qarinPath) {}
    std::uint32_t loadAndCheckIndex(const std::wstring& qarinPath, bool& hasComponents, std::string& text) override;
    std::uint32_t loadAndCheckIndex(const std::wstring& qarinPath, const _Volume_Param& params, bool& hasComponents,
                                    std::string& text) override;
    std::uint32_t loadAndCheckAlias(const std::wstring& qarinPath, const std::wstring& fileName) override;
    bool clipIds(std::vector<std::wstring>& ids) const override;
    bool componentIds(std::vector<std::wstring>& ids) const override;
    bool editlistIds(std::vector<std::wstring>& ids) const override;

private:
    std::wstring m_qarinPath;
};

class VolumeManagerImpl {
public:
    static constexpr std::uint32_t kErrDirtyRefused = 0x82000026;
    static constexpr std::uint32_t kErrNoIndex = 0x83000001;
    static constexpr std::uint32_t kErrIndexParse = 0x8400000F;
    static constexpr std::uint32_t kErrIndexMismatch = 0x84000010;
    static constexpr std::uint32_t kErrAliasUnopenable = 0x84000011;
    static constexpr std::uint32_t kErrCheck1 = 0x87000004;
    static constexpr std::uint32_t kErrCheck2 = 0x87000005;
    static constexpr std::uint32_t kErrCheckOther = 0x87000006;
    static constexpr std::uint32_t kErrIsolated = 0x87000007;
    static constexpr std::uint32_t kErrOpenHandle = 0x87000026;
    static constexpr std::uint32_t kErrAliasDelete = 0x87000028;
    static constexpr std::uint32_t kErrOpenVolume = 0x88000010;
    static constexpr std::uint32_t kWriteProtected = 0x88000013;
    static constexpr std::uint32_t kErrXmlPlatform = 0x87000027;

    // Without ids or documents the volume's own INDEX.XML and ALIAS.XML answer.
    VolumeManagerImpl(const std::wstring& rootPath, const IndexIdSource* ids = nullptr,
                      QarinDocuments* documents = nullptr);
    ~VolumeManagerImpl();
    VolumeManagerImpl(const VolumeManagerImpl&) = delete;
    VolumeManagerImpl& operator=(const VolumeManagerImpl&) = delete;

    std::uint32_t checkVolume();
    std::uint32_t checkAndRepairVolume(bool alreadyPrivileged);
    std::uint32_t checkQarinFile(const _Volume_Param& params, std::string& text);
    // As with parameters that allow no format mix and ask for no TESK recording.
    std::uint32_t checkQarinFile(std::string& text);
    std::uint32_t markVolumeDirty(ZymaCtrlVolume& volume);
    std::uint32_t getRecordableFrame(int* status);
    std::uint32_t registerClipFiles() { return 0; }

    // The tail of every changing operation: one repair when it failed after touching the volume.
    std::uint32_t finishChange(std::uint32_t result, bool privileged);

    void setVolumeTouched() { m_volumeTouched = true; }
    bool volumeTouched() const { return m_volumeTouched; }
    std::uint32_t repairStatus() const { return m_repairStatus; }
    void setFlushPolicy(std::uint8_t policy) { m_flushPolicy = policy; }

    const std::wstring& rootPath() const { return m_rootPath; }
    const std::wstring& qarinPath() const { return m_qarinPath; }
    const std::wstring& clprPath() const { return m_clprPath; }
    const std::wstring& edtrPath() const { return m_edtrPath; }
    const std::wstring& cmptrPath() const { return m_cmptrPath; }

private:
    std::uint32_t repairCorruptAlias(ZymaCtrlVolume& volume);

    std::unique_ptr<discfs::VolumeHold> m_hold;
    std::wstring m_rootPath, m_qarinPath, m_clprPath, m_edtrPath, m_cmptrPath;
    bool m_dirtyMarkPending = true;
    bool m_volumeTouched = false;
    std::uint32_t m_repairStatus = 0;
    std::uint8_t m_flushPolicy = 0;
    std::unique_ptr<QarinVolumeDocuments> m_own;
    const IndexIdSource* m_ids;
    QarinDocuments* m_documents;
};
