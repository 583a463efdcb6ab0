#pragma once
// The platform parameters the library start hands to the header/footer engine, kept for its
// writers and imports.

#include <cstdint>

// The platform parameter record the library start hands to the engine.
struct MxfPlatformParams {
    std::int32_t deviceKind;
    std::int32_t version;
    std::uint8_t firstTag[8];   // four UTF-16 big-endian characters
    std::uint8_t secondTag[8];
};
static_assert(sizeof(MxfPlatformParams) == 24, "platform parameter record");

std::int32_t mxfSetPlatformInfo(std::int32_t deviceKind, std::int32_t version, const std::uint8_t* firstTag,
                                const std::uint8_t* secondTag);
std::int32_t mxfGetPlatformInfo(std::int32_t* deviceKind, std::int32_t* version, std::uint8_t* firstTag,
                                std::uint8_t* secondTag);
// Tests only, through testing/writeraccess/metalib_access.h; part of the library's reset too.
class MxfPlatformTestHooks {
    friend struct MetaLibTestAccess;
    friend class MetaLibTestHooks;
    // No platform parameters set.
    static void reset();
};
