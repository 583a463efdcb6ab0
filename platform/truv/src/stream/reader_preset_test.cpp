// Three small presets written here from their declared sizes, with the callback trace the
// contract in README.md gives for them, derived while laying the bytes out; the reader's trace
// must match it kind by kind and position by position.
#include <gtest/gtest.h>
#include "test_util.h"

namespace truv {
namespace test {
namespace {

using Trace = std::vector<std::pair<std::string, std::int64_t>>;

std::string key(std::initializer_list<int> tail) {
    std::string k = "\x06\x0e\x2b\x34";
    for (int t : tail) k += static_cast<char>(t);
    return k;
}

struct Preset {
    const char* name;
    std::uint32_t kag;
    bool systemItem;            // system metadata pack + package metadata set with a UMID
    int frames;
    std::vector<std::uint32_t> gop;  // picture sizes, repeated
    int pictureBer;             // bytes of the picture elements' BER length (4 or 5)
    int pictureItem;            // key byte 12: 0x05 content-package, 0x15 generic container
    int sounds;
    std::uint32_t soundSize;
    bool essenceInHeader;       // D-10 style, else in a body partition
    bool cbe;                   // CBE index; else VBE
    bool indexInHeader;         // else in the footer
};

class Layout {
public:
    explicit Layout(const Preset& p) : p_(p) {}

    std::string build() {
        const std::size_t header = partition(0x02, p_.essenceInHeader ? 1 : 0, p_.indexInHeader ? 1 : 0, 0);
        headerMetadata(header);
        if (p_.indexInHeader) index(header);
        if (p_.essenceInHeader) packages();
        std::size_t body = 0;
        if (!p_.essenceInHeader) {
            endPartition();
            body = partition(0x03, 1, 0, header);
            packages();
        }
        endPartition();
        const std::size_t footer = partition(0x04, 0, p_.indexInHeader ? 0 : 1, body ? body : header);
        patch(24, footer);
        if (!p_.indexInHeader) index(footer);
        endPartition();
        std::string rip;
        rip += be(p_.essenceInHeader ? 1 : 0, 4) + be(header, 8);
        if (body) rip += be(1, 4) + be(body, 8);
        rip += be(0, 4) + be(footer, 8);
        rip += be(20 + rip.size() + 4, 4);
        klv(key({0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x11, 0x01, 0x00}), rip);
        ev("randomIndexPack", b_.size());
        ev("endStream", b_.size());
        return b_;
    }

    Trace expected;
    std::vector<std::uint64_t> packSizes;

private:
    static std::string be(std::uint64_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; --i) s += static_cast<char>(v >> (8 * i));
        return s;
    }
    // A KLV of n bytes with the KAG fill after it.
    std::size_t aligned(std::size_t n) const {
        if (p_.kag <= 1 || n % p_.kag == 0) return n;
        std::size_t gap = p_.kag - n % p_.kag;
        while (gap < 20) gap += p_.kag;
        return n + gap;
    }
    // The edit unit of a constant-size preset, from its declared sizes.
    std::size_t editUnit() const {
        std::size_t n = p_.systemItem ? aligned(20 + 57) + aligned(20 + 35) : 0;
        n += aligned(16 + p_.pictureBer + p_.gop[0]);
        return n + p_.sounds * aligned(20 + p_.soundSize);
    }
    void ev(const char* kind, std::size_t at) { expected.emplace_back(kind, static_cast<std::int64_t>(at)); }

    // Writes a KLV; answers the value's first byte.
    std::size_t klv(const std::string& k, const std::string& value, int ber = 4) {
        b_ += k;
        b_ += static_cast<char>(0x80 + ber - 1);
        b_ += be(value.size(), ber - 1);
        const std::size_t v = b_.size();
        b_ += value;
        return v;
    }
    // KAG fill; answers the fill's value start or 0 when none was needed.
    std::size_t fill() {
        if (p_.kag <= 1 || b_.size() % p_.kag == 0) return 0;
        std::size_t gap = p_.kag - b_.size() % p_.kag;
        while (gap < 20) gap += p_.kag;
        return klv(key({0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00}), std::string(gap - 20, '\0'));
    }
    std::size_t partition(int kind, int bodySID, int indexSID, std::size_t previous) {
        const std::size_t at = b_.size();
        std::string v = be(1, 2) + be(3, 2) + be(p_.kag, 4) + be(at, 8) + be(previous, 8) + be(0, 8) + be(0, 8) +
                        be(0, 8) + be(indexSID, 4) + be(0, 8) + be(bodySID, 4) +
                        key({0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00}) + be(1, 4) + be(16, 4) +
                        key({0x04, 0x01, 0x01, 0x0A, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x01});
        klv(key({0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, kind, 0x04, 0x00}), v);
        fill();
        packSizes.push_back(b_.size() - at);
        ev("partition", b_.size());
        current_ = at;
        return at;
    }
    void patch(std::size_t field, std::uint64_t v) { b_.replace(current_ + 20 + field, 8, be(v, 8)); }
    void headerMetadata(std::size_t) {
        const std::size_t start = b_.size();
        std::string primer = be(2, 4) + be(18, 4) + be(0x3C0A, 2) + key({0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x15, 0x02, 0, 0, 0, 0}) +
                             be(0x3B02, 2) + key({0x01, 0x01, 0x01, 0x02, 0x07, 0x02, 0x01, 0x10, 0x02, 0x04, 0, 0});
        const std::size_t pv = klv(key({0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00}), primer);
        ev("startHeaderMetadata", pv + primer.size());
        for (int set = 0; set < 5; ++set)
            klv(key({0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2F + set, 0x00}),
                be(0x3C0A, 2) + be(16, 2) + std::string(16, static_cast<char>(set)));
        fill();
        patch(32, b_.size() - start);
        ev("headerMetadata", b_.size());
        ev("endHeaderMetadata", b_.size());
    }
    void index(std::size_t) {
        const std::size_t start = b_.size();
        ev("startIndexTable", start);
        std::string v = be(0x3F0B, 2) + be(8, 2) + be(25, 4) + be(1, 4) + be(0x3F0C, 2) + be(8, 2) + be(0, 8) +
                        be(0x3F0D, 2) + be(8, 2) + be(p_.frames, 8) + be(0x3F05, 2) + be(4, 2) +
                        be(p_.cbe ? editUnit() : 0, 4) + be(0x3F06, 2) + be(4, 2) + be(1, 4) + be(0x3F07, 2) + be(4, 2) + be(1, 4);
        if (!p_.cbe) {
            v += be(0x3F0A, 2) + be(8 + 11 * p_.frames, 2) + be(p_.frames, 4) + be(11, 4);
            for (int f = 0; f < p_.frames; ++f) v += std::string("\0\0\x80", 3) + be(offsets_.at(f), 8);
        }
        const std::size_t vv = klv(key({0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00}), v);
        ev("indexTableSegment", vv + v.size());
        fill();
        patch(40, b_.size() - start);
        ev("endIndexTable", b_.size());
    }
    // One element or system KLV of a package, with the item brackets the contract gives.
    void element(const std::string& k, std::size_t size, int ber, const char* callback, bool system) {
        const int type = static_cast<unsigned char>(k[12]);
        const std::size_t v = b_.size() + 16 + ber;
        if (!inContainer_) ev("startGenericContainer", v);
        if (form_ != 0x80 + ber - 1) ev("setLengthForm", v), form_ = 0x80 + ber - 1;
        if (!inContainer_ || newPackage_) {
            if (inContainer_) {
                ev(system_ ? "endSystemItem" : "endEssenceItem", lastEnd_);
                ev("endContentPackage", lastEnd_);
            }
            ev("startContentPackage", v);
            system_ = false;
            type_ = -1;
        }
        inContainer_ = true;
        newPackage_ = false;
        if (system && !system_) ev("startSystemItem", v), system_ = true;
        if (!system) {
            if (system_) ev("endSystemItem", lastEnd_), system_ = false;
            if (type_ != type) {
                if (type_ >= 0) ev("endEssenceItem", lastEnd_);
                ev("startEssenceItem", v);
                type_ = type;
            }
            ev("acceptElement", v);
        }
        klv(k, std::string(size, '\x11'), ber);
        ev(callback, v + size);
        lastEnd_ = v + size;
        if (const std::size_t f = fill()) ev("fillItem", f);
    }
    void packages() {
        const std::size_t start = b_.size();
        for (int f = 0; f < p_.frames; ++f) {
            offsets_.push_back(b_.size() - start);
            newPackage_ = true;
            if (p_.systemItem) {
                element(key({0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00}), 57, 4,
                        "systemMetadataPack", true);
                element(key({0x02, 0x43, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x02, 0x01}), 3 + 32, 4,
                        "packageMetadataSet", true);
            }
            element(key({0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, p_.pictureItem, 0x01, 0x05, 0x00}),
                    p_.gop[f % p_.gop.size()], p_.pictureBer, "pictureElement", false);
            for (int s = 0; s < p_.sounds; ++s)
                element(key({0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, p_.pictureItem + 1, p_.sounds, 0x03, s}),
                        p_.soundSize, 4, "soundElement", false);
        }
        // The package metadata set carries a UMID item (tag 0x83, 32 bytes): patch its items in.
        for (std::size_t at = start; (at = b_.find(key({0x02, 0x43}), at)) != std::string::npos; at += 16)
            b_.replace(at + 20, 3, std::string("\x83\x00\x20", 3));
    }
    void endPartition() {
        if (inContainer_) {
            ev(system_ ? "endSystemItem" : "endEssenceItem", lastEnd_);
            ev("endContentPackage", lastEnd_);
            ev("endGenericContainer", lastEnd_);
            inContainer_ = false;
        }
        ev("endPartition", b_.size());
    }

    const Preset& p_;
    std::string b_;
    std::size_t current_ = 0;
    bool inContainer_ = false, newPackage_ = false, system_ = false;
    int type_ = -1;
    int form_ = -1;
    std::size_t lastEnd_ = 0;
    std::vector<std::size_t> offsets_;
};

const Preset kPresets[] = {
    {"hd_mpeg2_longgop_vbe_8audio", 512, true, 15, {90000, 20000, 20000, 40000, 20000, 20000}, 4, 0x15, 8, 5760, false,
     false, false},
    {"d10_cbe_in_header", 512, true, 6, {250000}, 4, 0x05, 1, 61444, true, true, true},
    {"avc_intra_body_partition", 1, false, 5, {568832}, 5, 0x15, 4, 5760, false, true, false},
};

class PresetTrace : public ::testing::TestWithParam<Preset> {};

TEST_P(PresetTrace, MatchesTheTraceOfTheDeclaredSizes) {
    Layout layout(GetParam());
    const std::string bytes = layout.build();
    FullRead r = readBytes(bytes, true);
    EXPECT_TRUE(r.errors->findings.empty()) << r.errors->dump();
    Trace actual;
    std::vector<std::uint64_t> packSizes;
    for (const auto& e : r.trace->events) {
        if (e.kind == "runIn" || e.kind == "startStream") continue;
        actual.emplace_back(e.kind, e.position);
        if (e.kind == "partition") packSizes.push_back(e.a);
    }
    ASSERT_EQ(actual.size(), layout.expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_EQ(actual[i], layout.expected[i]) << "event " << i;
    EXPECT_EQ(packSizes, layout.packSizes);
    EXPECT_EQ(r.trace->events[0].kind, "runIn");
    EXPECT_EQ(r.trace->events[1].kind, "startStream");
    if (GetParam().systemItem) {
        ASSERT_FALSE(r.trace->packageSets.empty());
        EXPECT_EQ(r.trace->packageSets[0][0].tag, 0x83);
        EXPECT_EQ(r.trace->packageSets[0][0].value.size(), 32u);
    }
    ASSERT_EQ(r.trace->segments.size(), 1u);
    EXPECT_EQ(r.trace->segments[0].editUnitByteCount != 0, GetParam().cbe);
    if (GetParam().cbe) {
        std::vector<std::int64_t> starts;
        for (const auto& e : r.trace->events)
            if (e.kind == "startContentPackage") starts.push_back(e.position);
        for (std::size_t i = 1; i < starts.size(); ++i)
            EXPECT_EQ(starts[i] - starts[i - 1], r.trace->segments[0].editUnitByteCount);
    }
    if (!GetParam().cbe) {
        EXPECT_EQ(r.trace->segments[0].indexEntries.size(), static_cast<std::size_t>(GetParam().frames));
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetTrace, ::testing::ValuesIn(kPresets),
                         [](const ::testing::TestParamInfo<Preset>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace test
}  // namespace truv
