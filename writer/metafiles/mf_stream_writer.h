#pragma once
// What every metadata stream writer shares: the facade callers hold, the implementation behind
// it, the writer kinds, the process-wide provider with its permission table and last error.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "writer/metafiles/mf_volume_files.h"

namespace NorlWriter {

// A failure inside an implementation; turned into a return code at its public operation.
class ImplException {
public:
    explicit ImplException(std::uint32_t code) : m_code(code) {}
    std::uint32_t code() const { return m_code; }

private:
    std::uint32_t m_code;
};

inline constexpr std::uint32_t kErrKindNotAllowed = 0x84000001;
inline constexpr std::uint32_t kErrNoDocument = 0x84000002;
inline constexpr std::uint32_t kErrParse = 0x84000003;
inline constexpr std::uint32_t kErrXmlException = 0x84000004;
inline constexpr std::uint32_t kErrDomException = 0x84000005;
inline constexpr std::uint32_t kErrBindRequired = 0x84000006;
inline constexpr std::uint32_t kErrTableFull = 0x84000007;
inline constexpr std::uint32_t kErrTextTooLong = 0x84000008;
inline constexpr std::uint32_t kErrHexLength = 0x84000009;
inline constexpr std::uint32_t kErrNotFound = 0x8400000A;
inline constexpr std::uint32_t kErrConvert = 0x8400000B;
inline constexpr std::uint32_t kErrLibraryParse = 0x8400000C;
inline constexpr std::uint32_t kErrSerialize = 0x8400000D;
inline constexpr std::uint32_t kErrNoIndex = 0x8400000E;
inline constexpr std::uint32_t kErrBadIndex = 0x8400000F;
inline constexpr std::uint32_t kErrNewerIndex = 0x84000010;
inline constexpr std::uint32_t kErrAliasRead = 0x84000011;
inline constexpr std::uint32_t kErrRename = 0x84000014;
inline constexpr std::uint32_t kErrDelete = 0x84000017;
inline constexpr std::uint32_t kErrNoIndexFile = 0x83000001;

enum WriterKind : std::int32_t {
    kClipInfoWriter = 1,
    kClipNrtMetaWriter = 2,
    kPicturePointerWriter = 3,
    kIndexWriter = 4,
    kAliasWriter = 5,
    kEditlistWriter = 6,
    kEditlistNrtMetaWriter = 7,
    kDiscMetaWriter = 8,
    kDiscInfoWriter = 9,
    kGeneralMetaWriter = 10,
    kComponentInfoWriter = 11,
};

// Whether an operation of that contents kind may register that writer kind.
bool writerKindAllowed(std::int32_t contentsKind, std::int32_t writerKind);

class SharedByteBuffer {
public:
    void reset();
    void allocate(std::size_t length);
    void assign(const void* bytes, std::size_t length);
    const std::uint8_t* data() const { return m_block ? m_block.get() : nullptr; }
    std::uint8_t* data() { return m_block ? m_block.get() : nullptr; }
    std::size_t size() const { return m_size; }

private:
    std::shared_ptr<std::uint8_t[]> m_block;
    std::size_t m_size = 0;
};

class NRTMetaStreamWriterImpl {
public:
    virtual ~NRTMetaStreamWriterImpl() = default;
    // The caller's buffer gets its own copy.
    virtual void getData(SharedByteBuffer& out) const;
    virtual bool available() const { return true; }
    virtual std::uint32_t store() = 0;
    virtual void close(std::uint32_t& code) = 0;
    bool stored() const { return m_stored != 0; }

protected:
    SharedByteBuffer m_output;
    int m_stored = 0;
};

// What the provider needs of the operation's target; it stands in for the target object.
struct ProviderTarget {
    std::wstring basePath;
    std::wstring targetId;
    std::wstring qarinPath;
    std::wstring targetFolderPath;  // without a trailing backslash
    MetaVolumeFiles* volume = nullptr;
};

struct NRTMetaFileProviderRecord {
    const ProviderTarget* target = nullptr;
    std::int32_t contentsKind = 0;
    std::uint8_t idBytes[12] = {};
    std::uint8_t flag = 0;
};

struct LastErrorRecord {
    std::uint32_t writerKind = 0;
    std::uint32_t errorCode = 0;
    std::uint32_t value = 0;
};

class NRTMetaStreamWriter;

// A move inside a content's marked folder that belongs to a commit (to empty: a removal).
struct FolderStep {
    std::wstring from, to;  // layout paths
};

// What a commit does beside replacing the stored writers' files.
struct CommitSteps {
    // Run once the index's new versions are written, while the repair still reads the state as
    // one to undo; an undo moves them back.
    std::vector<FolderStep> early;
    // Run once every new version is written and before the old index is dropped.
    std::vector<FolderStep> install;
    // Content files written at their own names with the documents (layout path, bytes).
    std::vector<std::pair<std::wstring, std::string>> newFiles;
};

class NRTMetaFileProvider {
public:
    explicit NRTMetaFileProvider(const NRTMetaFileProviderRecord& record);
    // Writes every stored writer's file by safe replacement, with the steps given; 0, or the
    // code of the failed step.
    std::uint32_t flush(const CommitSteps& steps = CommitSteps());
    void getLastError(LastErrorRecord& out) const { out = m_lastError; }
    bool registerWriter(NRTMetaStreamWriter* writer, std::int32_t kind);
    // A facade that goes away before the provider leaves no dangling entry.
    void forgetWriter(const NRTMetaStreamWriter* writer);
    void recordError(std::int32_t kind, std::uint32_t code, std::uint32_t value = 0);
    // The target's folder as it is named when the files are flushed (a marked name).
    void setTargetFolderPath(const std::wstring& path) { m_target.targetFolderPath = path; }

    const ProviderTarget& target() const { return m_target; }
    const std::wstring& basePath() const { return m_basePath; }
    const std::wstring& targetId() const { return m_target.targetId; }
    const std::wstring& qarinPath() const { return m_target.qarinPath; }
    const std::wstring& targetFolderPath() const { return m_target.targetFolderPath; }
    MetaVolumeFiles* volume() const { return m_target.volume; }
    std::int32_t contentsKind() const { return m_contentsKind; }
    const std::map<std::int32_t, NRTMetaStreamWriter*>& writers() const { return m_writers; }

private:
    ProviderTarget m_target;
    std::uint8_t m_flag = 0;
    std::wstring m_basePath;
    LastErrorRecord m_lastError;
    std::map<std::int32_t, NRTMetaStreamWriter*> m_writers;
    std::int32_t m_contentsKind = 0;
    std::uint8_t m_idBytes[12] = {};
};

// The provider is the calling thread's: null while the thread has one or when the record has no
// target; destroy and current act on the calling thread's provider only.
NRTMetaFileProvider* createNRTMetaFileProvider(const NRTMetaFileProviderRecord& record);
void destroyNRTMetaFileProvider();
NRTMetaFileProvider* currentNRTMetaFileProvider();

// The layout name (folder and file) of a writer kind's file under the provider.
struct WriterFileName {
    std::wstring folder;  // without a trailing backslash
    std::wstring baseName;
    std::wstring extension;
};
bool writerFileName(const NRTMetaFileProvider& provider, std::int32_t kind, WriterFileName& out);

class NRTMetaStreamWriter {
public:
    NRTMetaStreamWriter(const NRTMetaStreamWriter&) = delete;
    NRTMetaStreamWriter& operator=(const NRTMetaStreamWriter&) = delete;
    virtual ~NRTMetaStreamWriter();
    virtual NRTMetaStreamWriterImpl* getImpl() const { return m_impl.get(); }
    virtual std::uint32_t create(NRTMetaFileProvider* provider);
    virtual std::uint32_t store();
    virtual void close();
    std::int32_t kind() const { return m_kind; }
    NRTMetaFileProvider* provider() const { return m_provider; }

protected:
    NRTMetaStreamWriter(std::int32_t kind, std::unique_ptr<NRTMetaStreamWriterImpl> impl)
        : m_kind(kind), m_impl(std::move(impl)) {}
    // Records a non-zero code in the provider's last error (when registered); returns it.
    std::uint32_t recordResult(std::uint32_t code);

private:
    std::int32_t m_kind;
    NRTMetaFileProvider* m_provider = nullptr;
    std::unique_ptr<NRTMetaStreamWriterImpl> m_impl;
};

// Tests only, through testing/writeraccess/nrt_provider_access.h.
class NRTMetaFileProviderTestHooks {
    friend struct NRTMetaFileProviderTestAccess;
    // Forgets the process-wide provider without destroying what it refers to.
    static void reset();
};

}  // namespace NorlWriter
