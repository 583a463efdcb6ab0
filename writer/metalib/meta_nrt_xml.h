#pragma once
// The NonRealTimeMeta document of an NRT record, for namespace generations 1.30, 1.40 and 2.00.

#include <cstdint>

#include "writer/metalib/meta_nrt.h"

// buffer may be null to measure. fps is the clip's frame-rate code (5 and 6 write 720p-halved
// counts doubled); a version of INT32_MAX means the one stored in the record. META_OK,
// META_INVALIDARG, or META_OUTOFMEMORY when the text and its terminator do not fit (the buffer
// then starts with NUL). An explicit NRT version is stored in the record after a write.
std::int32_t nrtSrlzNrtMetaWithVersion(char* buffer, std::int32_t size, NrtMeta* meta, std::int32_t* outLength,
                                       std::int32_t fps, std::int32_t nrtVersion, std::int32_t libVersion);
