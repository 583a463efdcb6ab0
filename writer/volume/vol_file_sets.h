#pragma once
// Folder markers of the changing operations and the moves that finish them; a folder that
// still carries its marker after an interruption is what the repair walk resolves.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "writer/metafiles/mf_stream_writer.h"
#include "writer/disc/zyma_ctrl_volume.h"

class VolumeManagerImpl;

// The content a changing operation works on: its parent folder (ending with "\"), its id and
// the folder name it has now.
struct ContentsTarget {
    ContentsTarget() = default;
    ContentsTarget(std::wstring base, std::wstring id, std::wstring folder, ZymaCtrlVolume* vol = nullptr)
        : basePath(std::move(base)), targetId(std::move(id)), folderName(std::move(folder)), volume(vol) {}
    virtual ~ContentsTarget() = default;

    std::wstring basePath;
    std::wstring targetId;
    std::wstring folderName;
    ZymaCtrlVolume* volume = nullptr;
    // Set by the file set's open functions.
    std::wstring rootPath;
    int namingMode = 1;
    int writeMode = 0;
    int fileType = 0;
    std::uint32_t status = 0;  // 0 usable
};

// A content with its own control of the volume, as the file set's open functions make it.
struct ContentsObject : ContentsTarget {
    ContentsObject(const std::wstring& root, const std::wstring& base, const std::wstring& id, int naming, int write,
                   int type);
    ZymaCtrlVolume ownVolume;
};

class ContentsRenamer {
public:
    static constexpr std::uint32_t kErrMarkFailed = 0x87000009;
    enum Kind { kWriting = 0, kDeleting = 1, kRewriting = 2, kAddingUserMeta = 3, kDeletingUserMeta = 4 };

    ContentsRenamer(VolumeManagerImpl& owner, ContentsTarget& target) : m_owner(owner), m_target(target) {}

    std::uint32_t markFolder(int kind, const std::wstring& name);
    bool removeMarkedFolder();
    bool restoreFolderName();
    bool finishRename(const std::wstring& folderPath, const std::wstring& oldId, const std::wstring& newId);

private:
    VolumeManagerImpl& m_owner;
    ContentsTarget& m_target;
};

// The metadata writers one changing operation opens on one content, registered with the
// calling thread's provider, committed together by its one safe replacement and closed together.
class ContentsFileSet {
public:
    static constexpr std::uint32_t kErrNoProvider = 0x8700000F;
    static constexpr std::uint32_t kErrBadEditlistName = 0x86000003;
    // Writer flags, listed in the order open creates them.
    enum : std::uint32_t {
        kIndex = 0x001,
        kClipInfo = 0x002,
        kAlias = 0x004,
        kClipNrtMeta = 0x008,
        kEditlist = 0x020,
        kEditlistNrtMeta = 0x040,
        kDiscMeta = 0x080,
        kDiscInfo = 0x100,
        kGeneralMeta = 0x200,
    };
    static const std::vector<std::uint32_t>& openingOrder();
    // The writer kind of a flag bit; 0 for a bit that names no writer.
    static std::int32_t writerKindOf(std::uint32_t flag);

    // Makes the writer of one flag bit; null when it cannot be made.
    using WriterMaker = std::function<std::shared_ptr<NorlWriter::NRTMetaStreamWriter>(std::uint32_t flag)>;
    static std::shared_ptr<NorlWriter::NRTMetaStreamWriter> makeWriter(std::uint32_t flag);

    // volume: the one to mark dirty at the commit when the content brings none.
    explicit ContentsFileSet(VolumeManagerImpl& owner, WriterMaker maker = makeWriter,
                             ZymaCtrlVolume* volume = nullptr);
    ~ContentsFileSet() { close(); }
    ContentsFileSet(const ContentsFileSet&) = delete;
    ContentsFileSet& operator=(const ContentsFileSet&) = delete;

    std::uint32_t open(std::shared_ptr<ContentsTarget> content, int contentsKind, std::uint32_t flags,
                       const std::wstring& id);
    std::uint32_t openClip(const std::wstring& root, const std::wstring& name, int contentsKind, std::uint32_t flags,
                           const std::wstring& id);
    std::uint32_t openComponent(const std::wstring& root, const std::wstring& name, int contentsKind,
                                std::uint32_t flags, const std::wstring& id);
    // name: the edit list's file name (E0001E01.SMI) or its id.
    std::uint32_t openEditlist(const std::wstring& root, const std::wstring& name, int contentsKind,
                               std::uint32_t flags, const std::wstring& id);
    std::uint32_t openUserMeta(const std::wstring& root, const std::wstring& name, int contentsKind,
                               std::uint32_t flags, const std::wstring& id);
    // The writers of the flag bits on a provider for that target; its folder path is where the
    // content's own files are written at the commit.
    std::uint32_t openTarget(const NorlWriter::ProviderTarget& target, int contentsKind, std::uint32_t flags,
                             const std::wstring& id);

    // A move or removal inside the content's marked folder that belongs to the commit. It runs
    // once every new version is written and before the old index is dropped, so the repair
    // reads the state before it by the top-level files and the state after it as complete.
    void addInstallStep(const std::wstring& from, const std::wstring& to = std::wstring()) {
        m_steps.install.push_back({from, to});
    }
    // A move inside the marked folder that runs as soon as the new index is written, while the
    // repair still reads the state as one to undo; an undo moves it back.
    void addEarlyStep(const std::wstring& from, const std::wstring& to) { m_steps.early.push_back({from, to}); }
    // A file the commit writes at its own name (layout path), with the documents.
    void addNewFile(const std::wstring& path, const std::string& bytes) { m_steps.newFiles.push_back({path, bytes}); }
    // Writes every stored document with the steps above through the provider's one safe
    // replacement of a group (NorlWriter::replaceFiles).
    std::uint32_t commit();
    void close();

    // The writer opened for a flag bit; null when the set has none.
    NorlWriter::NRTMetaStreamWriter* writer(std::uint32_t flag) const { return shared(flag).get(); }
    template <class W>
    W* writerAs(std::uint32_t flag) const {
        return dynamic_cast<W*>(writer(flag));
    }
    template <class W>
    std::shared_ptr<W> sharedAs(std::uint32_t flag) const {
        return std::dynamic_pointer_cast<W>(shared(flag));
    }
    // The writers in opening order.
    const std::vector<std::shared_ptr<NorlWriter::NRTMetaStreamWriter>>& writers() const { return m_writers; }
    NorlWriter::NRTMetaFileProvider* provider() const { return m_provider; }
    // The volume's files as the writers load them, and the content's folder among them.
    NorlWriter::MetaVolumeFiles* files() const { return m_target.volume; }
    const NorlWriter::ProviderTarget& target() const { return m_target; }
    std::wstring layoutFolder() const;
    const std::shared_ptr<ContentsTarget>& content() const { return m_content; }

private:
    std::uint32_t openMade(std::shared_ptr<ContentsObject> content, int contentsKind, std::uint32_t flags,
                           const std::wstring& id);
    std::shared_ptr<NorlWriter::NRTMetaStreamWriter> shared(std::uint32_t flag) const;

    VolumeManagerImpl& m_owner;
    WriterMaker m_maker;
    ZymaCtrlVolume* m_volume;
    std::vector<std::shared_ptr<NorlWriter::NRTMetaStreamWriter>> m_writers;
    std::vector<std::uint32_t> m_flags;  // the flag of each writer
    NorlWriter::NRTMetaFileProvider* m_provider = nullptr;
    NorlWriter::ProviderTarget m_target;
    std::unique_ptr<NorlWriter::MetaVolumeFiles> m_files;  // the content's own, when it has one
    std::shared_ptr<ContentsTarget> m_content;
    std::wstring m_layoutBase;  // the content's parent folder from the volume root
    NorlWriter::CommitSteps m_steps;
};
