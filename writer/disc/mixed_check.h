#pragma once
// Which recording formats may be written, and which may stand together on one volume.

#include <cstdint>

class MixedCheck {
public:
    // One index entry as the checks see it; of a component only the frame-rate type counts.
    struct FormatRecord {
        std::int32_t fpsType = 0;
        std::int32_t channels = 0;
        std::int32_t videoType = 0;
        std::uint8_t audioFormats[8] = {};  // 0 past the last audio entry
    };

    // 0 legal, 1 legal with a channel count other than the expected one, 2 illegal.
    static std::int32_t formatCheck(std::int32_t videoType, std::int32_t audioBits, std::int32_t channels,
                                    std::int32_t fpsType, std::int32_t& category, std::int32_t& expectedChannels,
                                    std::uint8_t& flag);
    static bool mixedCheck15(const FormatRecord* clips, const FormatRecord* clipsEnd, const FormatRecord* components,
                             const FormatRecord* componentsEnd);
    static bool mixedCheck12(const FormatRecord* clips, const FormatRecord* clipsEnd, const FormatRecord* components,
                             const FormatRecord* componentsEnd);
    static bool mixedCheck12Func(std::int32_t videoType, std::int32_t audioBits, std::int32_t channels,
                                 std::int32_t fpsType, std::int32_t category, const FormatRecord& entry);
    static std::int32_t fpsGroup12(std::int32_t fpsType);
    static std::int32_t fpsGroup15(std::int32_t fpsType);
    // 16 or 24 when the first channels' codes agree on a depth, else 0.
    static std::int32_t commonAudioBits(std::int32_t channels, const std::uint8_t (&formats)[8]);
};
