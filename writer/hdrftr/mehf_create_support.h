#pragma once
// Test support of the creation side: a work record with the creation inputs of a plain new clip,
// 65,536-byte output areas, and a reader of the KLVs and local-set items written.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "testing/writeraccess/metalib_access.h"
#include "writer/hdrftr/mehf_create_api.h"
#include "writer/hdrftr/mehf_import_support.h"
#include "writer/hdrftr/mehf_test_support.h"
#include "writer/hdrftr/mxf_klv.h"
#include "writer/metalib/meta_test_support.h"
#include "writer/metalib/mxf_platform.h"

namespace mehftest {

// The metadata library started, diagnostics counted, the writer library's platform parameters.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = std::make_unique<MetaLibArea>();
        Diagnostics::install();
        MetaLibTestAccess::resetPlatformInfo();
        storeOptPlatform();
    }
    void TearDown() override { MetaLibTestAccess::resetPlatformInfo(); }
    std::unique_ptr<MetaLibArea> lib_;
    Diagnostics diag_;
};

struct Klv {
    std::size_t offset;
    std::size_t size;  // key, length and value
    const std::uint8_t* key;
    const std::uint8_t* value;
    std::size_t len;
};

// The KLVs from `from` to the end of the bytes (stops at the first that does not add up).
inline std::vector<Klv> klvs(const std::vector<std::uint8_t>& b, std::size_t from = 0, std::size_t to = 0) {
    std::vector<Klv> out;
    const std::size_t end = to ? to : b.size();
    for (std::size_t pos = from; pos + 17 <= end;) {
        std::uint32_t ber = 0;
        std::uint64_t len = 0;
        if (mxfBerDecode(b.data() + pos + 16, end - pos - 16, &ber, &len) != 0 || len > end - pos - 16 - ber) break;
        out.push_back({pos, 16 + ber + static_cast<std::size_t>(len), b.data() + pos, b.data() + pos + 16 + ber,
                       static_cast<std::size_t>(len)});
        pos += 16 + ber + static_cast<std::size_t>(len);
    }
    return out;
}

// The value of a local-set item, empty when the set has none.
inline std::vector<std::uint8_t> item(const Klv& k, std::uint16_t tag) {
    for (std::size_t p = 0; p + 4 <= k.len;) {
        const std::uint16_t t = static_cast<std::uint16_t>(k.value[p] << 8 | k.value[p + 1]);
        const std::size_t n = static_cast<std::size_t>(k.value[p + 2] << 8 | k.value[p + 3]);
        if (p + 4 + n > k.len) break;
        if (t == tag) return {k.value + p + 4, k.value + p + 4 + n};
        p += 4 + n;
    }
    return {};
}

inline std::uint64_t be(const std::vector<std::uint8_t>& v) {
    std::uint64_t x = 0;
    for (std::uint8_t b : v) x = x << 8 | b;
    return x;
}

// The occurrence-th KLV whose key byte 15 (0-based 14) is `b14` among the structural sets, from `from`.
inline const Klv* findSet(const std::vector<Klv>& list, std::uint8_t b14, int occurrence = 0) {
    for (const Klv& k : list)
        if (k.key[4] == 0x02 && k.key[5] == 0x53 && k.key[8] == 0x0D && k.key[14] == b14 && occurrence-- == 0) return &k;
    return nullptr;
}

// One clip's creation inputs and output areas.
struct Creation {
    std::unique_ptr<_MehfInfo> info = std::make_unique<_MehfInfo>();
    std::vector<std::uint8_t> video = std::vector<std::uint8_t>(65536, 0xEE);
    std::vector<std::vector<std::uint8_t>> audio =
        std::vector<std::vector<std::uint8_t>>(8, std::vector<std::uint8_t>(65536, 0xEE));
    std::vector<std::uint8_t> sub = std::vector<std::uint8_t>(65536, 0xEE);
    std::vector<std::uint8_t> gmeta = std::vector<std::uint8_t>(65536, 0xEE);

    Creation(std::int32_t codec = 9, std::int32_t fps = 2) {
        MehfCommon& c = info->common;
        c.umidKind = 0;
        c.videoCodec = codec;
        c.fps = fps;
        c.halfFps = fps == 5 ? 7 : fps == 6 ? 8 : fps;
        c.aspect = 3;
        c.duration = 100;
        c.halfDuration = 100;
        for (int i = 0; i < 16; ++i) c.prefaceUid[i] = static_cast<std::uint8_t>(0x10 + i);
        c.prefaceUid[6] = 0x11;
        c.prefaceUid[8] = 0x80;
        static const std::uint8_t head[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                                              0x01, 0x01, 0x0D, 0x13};
        std::memcpy(c.resultUmid, head, 12);
        c.resultUmid[20] = 0x42;
        MehfCreateInputs& x = c.create;
        x.subAspect = 3;
        for (int i = 0; i < 8; ++i) x.audioFormat[i] = 2;
        std::memcpy(x.videoUmid, c.resultUmid, 32);
        x.tcDuration = 100;
        x.subTcDuration = 100;
    }
    MehfCreateInputs& in() { return info->common.create; }
    void setVideo() { in().video = {video.data(), 65536}; }
    void setAudio(std::int32_t channels) {
        in().audioChannels = channels;
        for (std::int32_t i = 0; i < channels; ++i) in().audio[i] = {audio[i].data(), 65536};
    }
    void setSub() { in().sub = {sub.data(), 65536}; }
    void setGmeta() { in().gmetaOut = {gmeta.data(), 65536}; }
    std::int32_t header() { return mehfAsCreateHeader(0, info.get()); }
    std::int32_t footer() { return mehfAsCreateFooter(0, info.get()); }
};

}  // namespace mehftest
