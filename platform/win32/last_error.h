#pragma once
// The calling thread's last error, in the Win32 codes the writer library logs.

#include <cstdint>

namespace win32 {

inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorDiskFull = 112;
inline constexpr std::uint32_t kErrorInvalidName = 123;
inline constexpr std::uint32_t kErrorDirNotEmpty = 145;
inline constexpr std::uint32_t kErrorBusy = 170;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;
inline constexpr std::uint32_t kErrorFilenameTooLong = 206;
inline constexpr std::uint32_t kErrorGenFailure = 31;

std::uint32_t getLastError();
void setLastError(std::uint32_t code);
// errno to the nearest Win32 code; unknown values become a general failure.
std::uint32_t errorFromErrno(int error);
// Records the mapped errno as the thread's last error.
void setLastErrorFromErrno(int error);

}  // namespace win32
