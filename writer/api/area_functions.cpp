// The exported file functions of the general area (Dummies) and the user-data area.

#include "writer/base/NorlLogger.h"
#include "writer/base/NorlWriterException.h"
#include "writer/base/UtilFiles.h"
#include "writer/api/user_data_writer.h"
#include "writer/api/volume_functions.h"
#include "writer/volume/vol_contents_naming.h"

namespace NorlWriter {

namespace {

// Carries out create, delete, move, remove and set-attribute requests in two areas, told apart by
// one flag. An exported function packs that flag, its own name, the name of the call it stands for
// and a refusal code into an AreaCall, then hands it to a helper shared by both areas. The helper
// logs the request, checks the names, calls TRUVKOB if they pass, and lets finish log the result
// and throw NorlWriterException when it is not 0.
const wchar_t kGeneralFile[] = L"GeneralManagerWrapper.cpp";
const wchar_t kUserDataFile[] = L"UserDataManagerWrapper.cpp";
// Goes into the library's last error when a name is refused, while the exception carries the
// operation's own code from the list below.
constexpr std::uint32_t kErrorInvalidName = 123;

// The area operations' own codes, for a name refused before it reaches them.
constexpr std::uint32_t kFolderCreateFailed = 0x8A000001;
constexpr std::uint32_t kFolderRemoveFailed = 0x8A000002;
constexpr std::uint32_t kMoveFailed = 0x8A000003;
constexpr std::uint32_t kDeleteFailed = 0x8A000004;
constexpr std::uint32_t kAttributesFailed = 0x8A000005;

const wchar_t* fileOf(bool general) { return general ? kGeneralFile : kUserDataFile; }

// A name joined into the area's path must not name a device ("CON", "LPT1.TXT") in any part.
bool namesDevice(const std::wstring& name) {
    // Parts are cut at either slash, and empty parts are passed over. For "a/LPT1.TXT" the first
    // pass tests "a" and sets start to 2, the second tests "LPT1.TXT". On the last part end is the
    // name's size, so start moves one beyond it and the loop ends; an empty name returns false.
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = name.size();
        if (end > start && VolumeNaming::isDeviceName(name.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

// What sets one exported function apart from another, so the helpers can serve both areas. The
// pointers are not owned; the callers here pass string literals, which outlive the call.
struct AreaCall {
    bool general;
    const wchar_t* function;
    const char* text;
    std::uint32_t refusalCode;

    // 0, or the refusal when a name is one no area may hold.
    std::uint32_t refuse(std::initializer_list<const std::wstring*> names) const {
        // The first bad name ends the check. The path that userDataPath builds is thrown away, as
        // just its true or false answer counts here.
        for (const std::wstring* n : names) {
            std::wstring path;
            if (namesDevice(*n) || !TRUVKOB::userDataPath(L"", *n, general, path)) {
                NorlWriterLastError::NorlLastErrorManager::set(kErrorInvalidName);
                return refusalCode;
            }
        }
        return 0;
    }
    // Logs before it throws, so a failure leaves its result in the log too: a refused move shows
    // KOB_RESULT=0x8A000003. The caller passes its own __LINE__, since one taken in here would be
    // the same for all operations.
    void finish(std::uint32_t result, int line) const {
        NorlLogger::logWrite(2, 1, false, fileOf(general), function, line, L"KOB_RESULT=0x%08X\n", result);
        if (result != 0)
            throw NorlWriterException(VolumeManagerWrapper::resultMessage(text, result), result, fileOf(general),
                                      function, line, 0);
    }
};

// A macro, so that __LINE__ is the line of the helper that logs. It evaluates call twice, so pass
// a plain variable.
#define AREA_LOG(call, ...) NorlLogger::logWrite(2, 1, false, fileOf((call).general), (call).function, __LINE__, __VA_ARGS__)

// The helpers share this order: log the request, check the names, call, finish. Logging first puts
// a refused request on record as well, and a refusal code in rc skips the TRUVKOB call. security
// is passed on unread.
void createDirectory(const AreaCall& c, const std::wstring& root, const std::wstring& name, const void* security) {
    AREA_LOG(c, L"TRUVKOB::CreateUserDataDirectory(\"%ls\",\"%ls\",%p)\n", root.c_str(), name.c_str(), security);
    std::uint32_t rc = c.refuse({&name});
    if (!rc) rc = TRUVKOB::CreateUserDataDirectory(root, name, security, c.general);
    c.finish(rc, __LINE__);
}

void deleteFile(const AreaCall& c, const std::wstring& root, const std::wstring& name) {
    // The two areas log different text for the same operation: the general one adds a fixed "1".
    // The call below differs between them in the flag alone.
    if (c.general)
        AREA_LOG(c, L"TRUVKOB::DeleteUserDataFile(\"%ls\",\"%ls\",\"%d\")\n", root.c_str(), name.c_str(), 1);
    else
        AREA_LOG(c, L"TRUVKOB::DeleteUserDataFile(\"%ls\",\"%ls\")\n", root.c_str(), name.c_str());
    std::uint32_t rc = c.refuse({&name});
    if (!rc) rc = TRUVKOB::DeleteUserDataFile(root, name, c.general);
    c.finish(rc, __LINE__);
}

void moveFile(const AreaCall& c, const std::wstring& root, const std::wstring& name, const std::wstring& newName) {
    AREA_LOG(c, L"TRUVKOB::MoveUserDataFile(\"%ls\",\"%ls\",\"%ls\")\n", root.c_str(), name.c_str(), newName.c_str());
    // Both names are checked before anything moves, so a good source with a target such as "CON"
    // is refused too.
    std::uint32_t rc = c.refuse({&name, &newName});
    if (!rc) rc = TRUVKOB::MoveUserDataFile(root, name, newName, c.general);
    c.finish(rc, __LINE__);
}

void moveFileEx(const AreaCall& c, const std::wstring& root, const std::wstring& name, const std::wstring& newName,
                std::uint32_t flags) {
    // std::uint32_t need not be unsigned long, which %lu expects, hence the cast.
    AREA_LOG(c, L"TRUVKOB::MoveUserDataFileEx(\"%ls\",\"%ls\",\"%ls\",%lu)\n", root.c_str(), name.c_str(),
             newName.c_str(), static_cast<unsigned long>(flags));
    std::uint32_t rc = c.refuse({&name, &newName});
    if (!rc) rc = TRUVKOB::MoveUserDataFileEx(root, name, newName, flags, c.general);
    c.finish(rc, __LINE__);
}

void removeDirectory(const AreaCall& c, const std::wstring& root, const std::wstring& name) {
    AREA_LOG(c, L"TRUVKOB::RemoveUserDataDirectory(\"%ls\",\"%ls\")\n", root.c_str(), name.c_str());
    std::uint32_t rc = c.refuse({&name});
    if (!rc) rc = TRUVKOB::RemoveUserDataDirectory(root, name, c.general);
    c.finish(rc, __LINE__);
}

void setAttributes(const AreaCall& c, const std::wstring& root, const std::wstring& name, std::uint32_t attributes) {
    AREA_LOG(c, L"TRUVKOB::SetUserDataFileAttributes(\"%ls\",\"%ls\",%lu)\n", root.c_str(), name.c_str(),
             static_cast<unsigned long>(attributes));
    std::uint32_t rc = c.refuse({&name});
    if (!rc) rc = TRUVKOB::SetUserDataFileAttributes(root, name, attributes, c.general);
    c.finish(rc, __LINE__);
}

}  // namespace

// The general and user-data functions pass the same TRUVKOB text; the flag and the function name
// tell them apart in the log and the exception.
void CreateGeneralDirectory(const std::wstring& root, const std::wstring& name, const void* security) {
    createDirectory({true, L"NorlWriter::CreateGeneralDirectory", "TRUVKOB::CreateUserDataDirectory",
                     kFolderCreateFailed},
                    root, name, security);
}
void CreateUserDataDirectory(const std::wstring& root, const std::wstring& name, const void* security) {
    createDirectory({false, L"NorlWriter::CreateUserDataDirectory", "TRUVKOB::CreateUserDataDirectory",
                     kFolderCreateFailed},
                    root, name, security);
}
void DeleteGeneralFile(const std::wstring& root, const std::wstring& name) {
    deleteFile({true, L"NorlWriter::DeleteGeneralFile", "TRUVKOB::DeleteUserDataFile", kDeleteFailed}, root, name);
}
void DeleteUserDataFile(const std::wstring& root, const std::wstring& name) {
    deleteFile({false, L"NorlWriter::DeleteUserDataFile", "TRUVKOB::DeleteUserDataFile", kDeleteFailed}, root, name);
}
void MoveGeneralFile(const std::wstring& root, const std::wstring& name, const std::wstring& newName) {
    moveFile({true, L"NorlWriter::MoveGeneralFile", "TRUVKOB::MoveUserDataFile", kMoveFailed}, root, name, newName);
}
void MoveUserDataFile(const std::wstring& root, const std::wstring& name, const std::wstring& newName) {
    moveFile({false, L"NorlWriter::MoveUserDataFile", "TRUVKOB::MoveUserDataFile", kMoveFailed}, root, name, newName);
}
void MoveGeneralFileEx(const std::wstring& root, const std::wstring& name, const std::wstring& newName,
                       std::uint32_t flags) {
    moveFileEx({true, L"NorlWriter::MoveGeneralFileEx", "TRUVKOB::MoveUserDataFileEx", kMoveFailed}, root, name,
               newName, flags);
}
void MoveUserDataFileEx(const std::wstring& root, const std::wstring& name, const std::wstring& newName,
                        std::uint32_t flags) {
    moveFileEx({false, L"NorlWriter::MoveUserDataFileEx", "TRUVKOB::MoveUserDataFileEx", kMoveFailed}, root, name,
               newName, flags);
}
void RemoveGeneralDirectory(const std::wstring& root, const std::wstring& name) {
    removeDirectory({true, L"NorlWriter::RemoveGeneralDirectory", "TRUVKOB::RemoveUserDataDirectory",
                     kFolderRemoveFailed},
                    root, name);
}
void RemoveUserDataDirectory(const std::wstring& root, const std::wstring& name) {
    removeDirectory({false, L"NorlWriter::RemoveUserDataDirectory", "TRUVKOB::RemoveUserDataDirectory",
                     kFolderRemoveFailed},
                    root, name);
}
void SetGeneralFileAttributes(const std::wstring& root, const std::wstring& name, std::uint32_t attributes) {
    setAttributes({true, L"NorlWriter::SetGeneralFileAttributes", "TRUVKOB::SetUserDataFileAttributes",
                   kAttributesFailed},
                  root, name, attributes);
}
void SetUserDataFileAttributes(const std::wstring& root, const std::wstring& name, std::uint32_t attributes) {
    setAttributes({false, L"NorlWriter::SetUserDataFileAttributes", "TRUVKOB::SetUserDataFileAttributes",
                   kAttributesFailed},
                  root, name, attributes);
}

}  // namespace NorlWriter
