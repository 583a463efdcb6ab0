#pragma once
// The user's own files in the two user areas of a volume: the user-data area
// (QARIN\USERDATA) and the general area (Dummies). The buffered file object and its exported
// writer, and the folder and file operations of both areas (each returns 0 or a code).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include "writer/api/ClipWriter.h"
#include "writer/volume/obase.h"
#include "writer/base/annulus_buffers.h"
#include "writer/volume/user_data_io.h"
#include "writer/volume/zyma_file.h"

namespace TRUVKOB {

// The path of a caller's name in an area; false when the name is empty, absolute or climbs
// out of the area with "..".
bool userDataPath(const std::wstring& root, const std::wstring& name, bool generalArea, std::wstring& path);

// One user file written through three annulus-sized buffers: a full buffer goes to the I/O
// engine's worker while the caller fills the next. Every call returns 0 or a code; an engine
// failure is answered by every later call until close.
class UserDataFileIO {
public:
    static constexpr std::uint32_t kErrNotOpened = 0x8B000001;
    static constexpr std::uint32_t kErrNoBuffer = 0x8B000002;
    static constexpr std::uint32_t kErrOpen = 0x8B000003;
    static constexpr std::uint32_t kErrSize = 0x8B000004;
    static constexpr std::uint32_t kErrWhence = 0x8B000005;
    static constexpr std::uint32_t kErrInvalidOpen = 0x8B000006;

    UserDataFileIO(std::shared_ptr<OBase> target, std::shared_ptr<AnnulusFileIO::ZYMAFile> file);
    virtual ~UserDataFileIO();
    UserDataFileIO(const UserDataFileIO&) = delete;
    UserDataFileIO& operator=(const UserDataFileIO&) = delete;

    std::uint32_t setup(const std::wstring& path, std::uint32_t desiredAccess, std::uint32_t shareMode,
                        const void* securityAttributes, std::uint32_t creationDisposition,
                        std::uint32_t flagsAndAttributes, const void* templateFile, bool generalArea);
    std::uint32_t flush();
    std::uint32_t getFileSize(std::int64_t& size);
    std::uint32_t getFileType(std::uint32_t& type);
    std::uint32_t read(void* buffer, std::uint32_t size, std::uint32_t& read);
    std::uint32_t write(const void* data, std::uint32_t size, std::uint32_t& written);
    std::uint32_t seek(std::int64_t offset, std::int64_t& position, int whence);
    std::uint32_t setEndOfFile();
    std::uint32_t setFileTime(std::int64_t creation, std::int64_t lastAccess, std::int64_t lastWrite);
    std::uint32_t close();

    std::uint64_t bufferCapacity() const { return m_capacity; }

private:
    friend struct NorlWriter::UserDataWriterTestAccess;
    // The buffer being filled, else the first the engine is not writing; null when none.
    std::shared_ptr<AnnulusFileIO::BufferUserData> takeBuffer();
    // kErrNotOpened without an engine, else the engine's stored failure (logged), else 0.
    std::uint32_t engineError(const wchar_t* operation);

    std::array<std::shared_ptr<AnnulusFileIO::BufferUserData>, 3> m_buffers;
    std::shared_ptr<AnnulusFileIO::BufferUserData> m_current;
    std::shared_ptr<AnnulusFileIO::ZYMAFile> m_file;
    std::shared_ptr<OBase> m_target;
    std::shared_ptr<AnnulusFileIO::UserDataFileIOImpl> m_engine;
    std::int64_t m_virtualFilePointer = 0;
    std::uint64_t m_capacity = 0;
};

std::uint32_t CreateUserDataDirectory(const std::wstring& root, const std::wstring& name, const void* security,
                                      bool generalArea);
std::uint32_t DeleteUserDataFile(const std::wstring& root, const std::wstring& name, bool generalArea);
std::uint32_t MoveUserDataFile(const std::wstring& root, const std::wstring& oldName, const std::wstring& newName,
                               bool generalArea);
std::uint32_t MoveUserDataFileEx(const std::wstring& root, const std::wstring& oldName, const std::wstring& newName,
                                 std::uint32_t flags, bool generalArea);
std::uint32_t RemoveUserDataDirectory(const std::wstring& root, const std::wstring& name, bool generalArea);
std::uint32_t SetUserDataFileAttributes(const std::wstring& root, const std::wstring& name, std::uint32_t attributes,
                                        bool generalArea);

}  // namespace TRUVKOB

namespace NorlWriter {

// The exported writer of one user file; each failure is a NorlWriterException with its code.
// Copies share the file object. Destruction does not close: bytes still buffered are dropped.
class UserDataWriter : public GenericReaderWriter {
public:
    static std::shared_ptr<UserDataWriter> createFile(const std::wstring& root, const std::wstring& name,
                                                      std::uint32_t desiredAccess, std::uint32_t shareMode,
                                                      const void* securityAttributes,
                                                      std::uint32_t creationDisposition,
                                                      std::uint32_t flagsAndAttributes, const void* templateFile,
                                                      bool generalArea);

    void Close() override;
    void Read(void* buffer, std::uint32_t size, std::uint32_t* read) override;
    void Seek(std::int64_t offset, std::int64_t* position, _NORL_WHENCE whence) override;
    void Write(const void* data, std::uint32_t size, std::uint32_t* written) override;
    using GenericReaderWriter::GetFileSize;
    using GenericReaderWriter::GetFileType;
    std::int64_t GetFileSize() const;
    _NORL_FILE_TYPE GetFileType() const;
    void SetEndOfFile();
    void SetFileTime(std::int64_t creation, std::int64_t lastAccess, std::int64_t lastWrite);

private:
    friend struct UserDataWriterTestAccess;
    explicit UserDataWriter(std::shared_ptr<TRUVKOB::UserDataFileIO> file) : m_file(std::move(file)) {}
    void doFlush() const;

    std::shared_ptr<TRUVKOB::UserDataFileIO> m_file;
};

}  // namespace NorlWriter
