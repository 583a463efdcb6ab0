#pragma once
// A component stream as a recorder hands it over: an audio-only OP1a file with a header
// partition, one clip-wrapped sound element and a closed footer, made by our own header/footer
// creation.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "writer/recording/rec_header_footer.h"
#include "writer/metafiles/rec_master_meta.h"

namespace comptest {

struct ComponentSource {
    std::vector<std::uint8_t> bytes;
    std::size_t keyAt = 0;      // the sound element's key
    std::size_t bodyAt = 0;     // its value
    std::size_t bodyLength = 0;
    std::size_t footerAt = 0;
};

// fps: frame-rate code 1..8; the samples count up so that a test can spot a lost byte.
inline ComponentSource makeComponentSource(std::int32_t fps, std::int64_t frames, std::uint32_t bits,
                                           std::size_t bodyBytes) {
    using namespace NorlWriter;
    resetHeaderFooterLayer();
    MasterMetadata::TRUVKOBMasterMetadataEx meta;
    meta.setFps(MasterMetadata::FpsType(fps));
    meta.setType(MasterMetadata::VideoCodecType(5));
    meta.setDuration(frames);
    meta.setQuantizationBits(bits);
    meta.setDiscChNum(1);
    meta.setChNum(1);
    std::uint8_t status[24] = {};
    status[8] = 0x85;
    meta.setDiscFixedChannelStatusData(status, 0);
    meta.essenceSize[1] = static_cast<std::int64_t>(bodyBytes);
    getMehfWork()->common.aspect = 3;
    CMakeHeaderFooter maker;
    maker.attach(&meta);
    std::vector<std::uint8_t> header(kPartitionSize), footer(kPartitionSize);
    std::uint64_t size = 0;
    if (maker.header(kHdrFtrAudio, 0, header.data(), size) != 0 || maker.footer(kHdrFtrAudio, 0, footer.data(), size) != 0)
        throw std::runtime_error("component source: header/footer creation failed");
    resetHeaderFooterLayer();
    static const std::uint8_t soundKey[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
    ComponentSource s;
    for (std::size_t i = header.size() - 24 + 1; i-- > 0;)
        if (std::memcmp(header.data() + i, soundKey, 12) == 0) {
            s.keyAt = i;
            break;
        }
    if (s.keyAt == 0) throw std::runtime_error("component source: no sound element key");
    // The element's length says the real body, whatever the header was made for.
    header.resize(s.keyAt + 24);
    for (int i = 0; i < 7; ++i) header[s.keyAt + 17 + i] = static_cast<std::uint8_t>(bodyBytes >> (48 - 8 * i));
    s.bytes = header;
    s.bodyAt = s.bytes.size();
    s.bodyLength = bodyBytes;
    for (std::size_t i = 0; i < bodyBytes; ++i) s.bytes.push_back(static_cast<std::uint8_t>(i * 31 + (i >> 8)));
    s.footerAt = s.bytes.size();
    s.bytes.insert(s.bytes.end(), footer.begin(), footer.end());
    return s;
}

}  // namespace comptest
