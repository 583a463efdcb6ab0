#pragma once
// The clip writer's log lines and exception positions name one source, whichever of its files
// raised them.
#include "writer/base/NorlLogger.h"

#define CW_LOG(level, fn, ...) NorlLogger::logWrite(1, level, false, L"ClipWriterImpl", fn, __LINE__, __VA_ARGS__)

namespace NorlWriter {

inline constexpr const wchar_t* kFile = L"ClipWriterImpl";

}  // namespace NorlWriter
