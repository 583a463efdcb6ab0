#pragma once
// What the volume layer's files share: paths to the stand-in's form and the log calls.

#include <cstdint>
#include <string>
#include "writer/base/NorlLogger.h"

namespace AnnulusFileIO {

// UTF-8, backslashes as slashes, the long-path prefix dropped.
std::string nativePath(const std::wstring& path);
std::wstring widePath(const std::string& path);
// The volume root a path lies on: the innermost root named in this process that it is or lies
// below, else the path itself where it holds a state, else the outermost root above it, else the
// path itself (a path on no volume); empty when it is empty or relative.
std::string volumeRootFor(const std::string& nativePath);

}  // namespace AnnulusFileIO

// Information and warnings of the volume layer: kind 2; failures: kind 1, level 4.
#define VOLUME_LOG(file, function, level, ...) \
    NorlLogger::logWrite(2, (level), false, (file), (function), __LINE__, __VA_ARGS__)
#define VOLUME_ERROR(file, function, ...) NorlLogger::logWrite(1, 4, false, (file), (function), __LINE__, __VA_ARGS__)
