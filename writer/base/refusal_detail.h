#pragma once
// What a refusing check of the writer read, kept beside the error point and carried away by the
// same exception, so that whoever explains the refusal names the writer's own value.

#include <array>
#include <cstdint>
#include <string>

namespace NorlWriter {

struct RefusalDetail {
    enum class Kind : std::uint8_t {
        None,
        LengthForm,     // a KLV of the stream: offset, key, form
        FooterLength,   // the footer partition pack: offset, form
        BodyKag,        // a body partition pack: offset, value
        FooterKag,      // the footer partition pack: offset, value
        EditUnit,       // the edit unit at offset: item names what it lacks or repeats
        HeaderItem,     // the header analysis: code, item, value (missing: the item is absent)
        SoundSamples,   // frame offset, channel code: value samples where value2 were due (-1: no count
                        // at the rate, whose code text holds)
        Gop,            // a GOP rule: code its number, value what the GOP holds, value2 the most
        DiscFull,       // value frames where value2 are the most
        Duration,       // value frames counted, value2 the least or the header's duration
        PictureSize,    // frame's picture of value bytes where value2 is the most (or, with code 1, the size)
        PictureStart,   // frame's picture of value bytes begins with the bytes in text, where it begins
                        // with a delimiter
        ShortFooter,    // the footer key at offset with value bytes after it, where the walk reads 512
        PackArea,       // a KLV (key) at offset inside the header's first 512 bytes, past the pack and its fill
    };
    Kind kind = Kind::None;
    std::uint64_t offset = 0;
    std::array<std::uint8_t, 16> key{};
    std::uint8_t form = 0;
    std::int32_t code = 0;
    std::string item;
    bool missing = false;
    bool batch = false;  // the header item is a batch: value its count, value2 its element size
    std::int64_t value = 0;
    std::int64_t value2 = 0;
    std::uint64_t length = 0;  // of a header item's value
    std::string text;  // a value that is no number (a rational, a label)
    std::int64_t frame = -1;  // the frame whose picture was refused; -1 unknown
};

}  // namespace NorlWriter
