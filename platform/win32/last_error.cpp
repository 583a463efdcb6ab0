/*
 * Keeps one error code per thread and translates errno values into it; callers either set a code
 * directly or pass errno through the mapping.
 */
#include "platform/win32/last_error.h"

#include <cerrno>

namespace win32 {

namespace {
// A new thread starts with success and never sees another thread's code.
thread_local std::uint32_t t_lastError = kErrorSuccess;
}

std::uint32_t getLastError() { return t_lastError; }
void setLastError(std::uint32_t code) { t_lastError = code; }

std::uint32_t errorFromErrno(int error) {
    switch (error) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    // Several causes share one code here, so the errno cannot be recovered from the result.
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EINVAL: return kErrorInvalidParameter;
    case ENOSPC: return kErrorDiskFull;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case EBUSY: return kErrorBusy;
    case EEXIST: return kErrorAlreadyExists;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    default: return kErrorGenFailure;
    }
}

void setLastErrorFromErrno(int error) { t_lastError = errorFromErrno(error); }

}  // namespace win32
