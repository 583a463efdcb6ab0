#pragma once
// The BiM file header of a clip's real-time metadata file.

#include <cstddef>
#include <cstdint>

// Group count of a value, and the self-including count of a total (0 for 0).
std::int32_t mxfVarGroups(std::uint64_t v);
std::int32_t mxfVarSelfGroups(std::uint64_t w);

// Writes the header at the start of `area` (`size` bytes, at least 130; the first 130 are cleared)
// and returns its length, or -1 when the area cannot hold it.
std::int32_t mxfWriteRtmHeader(std::uint8_t* area, std::size_t size, std::uint64_t editUnits, std::int32_t rtMetaType,
                               std::int32_t fps, const std::uint8_t* umid32);
