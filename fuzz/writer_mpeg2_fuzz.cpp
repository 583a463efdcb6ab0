// The writer's MPEG-2 picture parser over a stream cut into access units at every picture.
#include <cstddef>
#include <cstdint>
#include "writer/metafiles/rec_master_meta.h"
#include "writer/recording/rec_mpeg2_pictures.h"

// Two leading bytes choose the frame rate code (0 to 9) and the clip-begin flag; the rest is the
// stream. One parser receives it unit by unit and is then flushed, while a second, fresh one
// examines the whole stream at once.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    MasterMetadata::TRUVKOBMasterMetadataEx meta;
    meta.setFps(static_cast<MasterMetadata::FpsType>(data[0] % 10));
    meta.setVideoClipBegin(data[1] & 1);
    data += 2;
    size -= 2;
    NorlWriter::CParseMpeg parser;
    std::size_t start = 0;
    std::uint64_t position = 0;
    // Starting at 4 avoids an empty first unit. Start codes at 0 and 8 of 12 bytes give units 0-8
    // and 8-12, at positions 0 and 8.
    for (std::size_t i = 4; i + 4 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || (data[i + 3] != 0x00 && data[i + 3] != 0xB3))
            continue;
        parser.SetPicturePointerData(data + start, i - start, meta, position, nullptr);
        position += i - start;
        start = i;
    }
    parser.SetPicturePointerData(data + start, size - start, meta, position, nullptr);
    parser.FlushPicturePointerData(meta.picturePointerTable.entries, meta, nullptr);
    std::uint8_t type = 0;
    std::uint16_t reference = 0;
    bool first = false;
    NorlWriter::CParseMpeg other;
    other.GetPicturePointerData(data, size, meta, type, reference, first);
    return 0;
}
