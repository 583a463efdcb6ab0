#pragma once
// The volume's repair after a clip failed while it was being recorded.

#include <cstdint>
#include <string>

class ZymaCtrlVolume;

namespace NorlWriter {

// Checks and repairs the volume at root (its marked folders and files, this clip's and every one
// earlier operations left) with the clip's volume control, or one of its own when none is given;
// a volume rolled forward gets its disc metadata version updated. Answers the checker's status
// of the last repair: 0 nothing to do, 1 rolled forward, 2 rolled back, 3 failed (the volume
// isolated).
std::int32_t repairAfterFailedClip(const std::wstring& root, ZymaCtrlVolume* volume, const std::wstring& clipId);

}  // namespace NorlWriter
