/*
 * Checks BER decoding, key lookup and codec classes on their own, then runs partition pack parsing
 * over whole byte areas. The tables of return codes start from D-10 fields that parse with code 0,
 * change some of them, turn them into bytes and parse those through an import area. A footer is
 * parsed in the import area its header has just used, so parseFooter runs the header parse first
 * and then points the input at the footer bytes.
 */
#include "writer/hdrftr/mxf_klv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "writer/hdrftr/mehf_test_support.h"
#include "writer/hdrftr/mxf_imp.h"
#include "testing/klvkit/klvkit/klvkit.h"

namespace {

using klvkit::Bytes;
using namespace klvkit;

struct BerCase {
    Bytes bytes;
    std::int32_t result;
    std::uint32_t size;
    std::uint64_t length;
};

TEST(MxfBer, EveryFormAndTheRefusedOnes) {
    // A first byte below 0x80 is the length itself; otherwise its low seven bits count the bytes
    // that follow, so 0x83 00 02 00 takes 4 bytes and gives 512. Long forms pass while the bytes
    // ahead of the last four are 0: 0x85 00 FF FF FF FF is accepted, 0x85 01 00 00 00 00 is
    // refused.
    const BerCase cases[] = {
        {{0x05}, 0, 1, 5},
        {{0x7F}, 0, 1, 127},
        {{0x80}, 0, 1, 0},
        {{0x81, 0x80}, 0, 2, 128},
        {{0x83, 0x00, 0x02, 0x00}, 0, 4, 512},
        {{0x88, 0, 0, 0, 0, 0, 0, 0x02, 0x00}, 0, 9, 512},
        {{0x85, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 6, 0xFFFFFFFFULL},
        {{0x85, 0x01, 0x00, 0x00, 0x00, 0x00}, -1, 0, 0},
        {{0x88, 0, 0, 0, 1, 0, 0, 0, 0}, -1, 0, 0},
        {{0x84, 0x00, 0x00}, -1, 0, 0},  // fewer bytes than the form names
    };
    for (const BerCase& c : cases) {
        std::uint32_t size = 0;
        std::uint64_t len = 0;
        EXPECT_EQ(mxfBerDecode(c.bytes.data(), c.bytes.size(), &size, &len), c.result) << int(c.bytes[0]);
        if (c.result == 0) {
            EXPECT_EQ(size, c.size);
            EXPECT_EQ(len, c.length);
        }
    }
    std::uint32_t size = 0;
    std::uint64_t len = 0;
    EXPECT_EQ(mxfBerDecode(nullptr, 4, &size, &len), -1);
    for (int n = 1; n <= 9; ++n) {
        // 300 % 128 is 44, which fits the one-byte short form; the longer forms take 300. The size
        // is compared here, not the length.
        Bytes b = ber(300 % (n == 1 ? 128 : 65536), n);
        ASSERT_EQ(mxfBerDecode(b.data(), b.size(), &size, &len), 0);
        EXPECT_EQ(size, static_cast<std::uint32_t>(n));
    }
}

TEST(MxfBer, NextLengthGivesTheValue) {
    Bytes k = klv(fillKey(), Bytes(300, 0xAB), 4);
    const std::uint8_t* v = nullptr;
    // The value starts after 16 key bytes and a 4-byte BER length, at offset 20. With 16 bytes
    // available there is no room for the first BER byte, so the last call returns -1.
    EXPECT_EQ(mxfKlvNextLength(k.data(), k.size(), &v), 300);
    EXPECT_EQ(v, k.data() + 20);
    EXPECT_EQ(mxfKlvNextLength(k.data(), 16, &v), -1);
}

TEST(MxfKeys, VersionByteIgnoredAndKindsFound) {
    Key preface = setKey(0x2F);
    preface[7] = 0x7F;
    const MxfSetKeyEntry* e = mxfFindSetKey(preface.data());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, MXF_KIND_PREFACE);
    EXPECT_EQ(mxfSetKeyTableSize(), 73);
    EXPECT_EQ(mxfFindSetKey(partitionKey(4, 1).data()), nullptr);  // open footer
    EXPECT_EQ(mxfFindSetKey(partitionKey(4, 4).data())->kind, MXF_KIND_FOOTER_PP);
    Key dms = key({0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x04, 0x01, 0x01, 0x17, 0x08, 0x00});
    EXPECT_EQ(mxfFindSetKey(dms.data())->kind, 96);
    // Starts at 9 so that the 0 expected after the first lookup proves that the call wrote it.
    std::uint8_t flag = 9;
    EXPECT_EQ(mxfSetListKind(setKey(0x3A).data(), &flag), MXF_KIND_STATIC_TRACK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(mxfSetListKind(setKey(0x43).data(), &flag), MXF_KIND_GENERIC_DATA);
    EXPECT_EQ(flag, 1);
    // The two index keys share one kind and differ in the flag, so the flag has to come from the
    // matching key entry and not from the kind.
    EXPECT_EQ(mxfSetListKind(indexKey(0x00).data(), &flag), MXF_KIND_INDEX);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(mxfSetListKind(indexKey(0x01).data(), &flag), MXF_KIND_INDEX);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(mxfSetListKind(Key{}.data(), &flag), MXF_KIND_UNKNOWN);
}

TEST(MxfKeys, CodecClasses) {
    struct Row {
        std::int32_t codec, a, b, c;
    };
    const Row rows[] = {{1, 0, -1, 1}, {3, 2, 1, 1}, {7, 1, 0, 1}, {12, 3, 2, 1}, {20, 3, 2, 2},
                        {33, 3, 2, 2}, {68, 3, 2, 2}, {69, 0, 3, 1}, {70, 0, 3, 1}, {71, 0, -1, 1}};
    for (const Row& r : rows) {
        EXPECT_EQ(mxfGetCodecClassA(r.codec), r.a) << r.codec;
        EXPECT_EQ(mxfGetCodecClassB(r.codec), r.b) << r.codec;
        EXPECT_EQ(mxfGetCodecClassC(r.codec), r.c) << r.codec;
    }
    EXPECT_EQ(mxfIsRtMetaType(14), 0);
    EXPECT_EQ(mxfIsRtMetaType(16), 1);
    EXPECT_EQ(mxfGetRtMetaClass(15), 5);
    EXPECT_EQ(mxfGetRtMetaClass(16), 11);
    EXPECT_EQ(mxfGetRtMetaClass(2), 0);
}

// A D-10 50 Mbit/s 625-line header pack that checks clean.
PackFields d10Pack() {
    // Many table rows edit these fields, so a change here can move their expected codes. The index
    // count matters: 0 and 1024 are both refused for this label.
    PackFields f;
    f.minor = 2;
    f.headerByteCount = 4096;
    f.indexByteCount = 512;
    f.essenceContainers = {d10Label(0x01, 0x01)};
    return f;
}

struct HppResult {
    std::int32_t code;
    MxfPackResults pack;
};

HppResult parseHeaderPack(Bytes bytes) {
    auto imp = mehftest::importArea(bytes);
    std::int32_t code = mxfImpParseHpp(0, imp.get());
    return {code, imp->header.res.pack};
}

TEST(MxfPackArea, CleanD10HeaderAfterARunIn) {
    mehftest::Diagnostics diag;
    HppResult r = parseHeaderPack(packArea(2, 4, d10Pack(), 512, Bytes(8, 0x55)));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.pack.runIn, 8);
    EXPECT_EQ(r.pack.videoCodec, 8);
    EXPECT_EQ(r.pack.fps, 2);
    EXPECT_EQ(r.pack.formatKind, 1);
    EXPECT_EQ(r.pack.kag, 512u);
    EXPECT_EQ(r.pack.headerByteCount, 4096);
    EXPECT_EQ(r.pack.indexByteCount, 512);
    // The sum is 5120: the 512-byte area less its 8 run-in bytes gives 504, then come the index
    // (512), the header metadata (4096) and the run-in (8).
    EXPECT_EQ(r.pack.partitionTotal, 504 + 512 + 4096 + 8);
    EXPECT_TRUE(diag.traced("mxfImpParseHpp()-f hd_ft_area.adrs : hd_ft_area.size ::"));
    EXPECT_TRUE(diag.errors().empty());
}

TEST(MxfPackArea, HeaderCodesTable) {
    mehftest::Diagnostics diag;
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        std::int32_t code;
    };
    // The inner lambda captures `edit` and `status` by value because it runs in the loop below,
    // after this call has returned.
    auto withFields = [](std::function<void(PackFields&)> edit, std::uint8_t status = 4) {
        return [=] {
            PackFields f = d10Pack();
            edit(f);
            return packArea(2, status, f);
        };
    };
    // The same change can pass for one kind of essence and fail for another: an index count of 0
    // is an error for D-10 but gives 0 for the AVC labels. The last row declares two 16-byte
    // labels and supplies one, so its batch runs past the end of the pack.
    const Case cases[] = {
        {"no pack prefix", [] { return Bytes(512, 0); }, MEHF_E_LENGTH},
        {"no closing fill",
         [] {
             // The 20 taken off covers the key and the 4-byte BER length, so this KLV ends exactly
             // at 512 and the key is the one thing wrong.
             Bytes pack = partitionPack(2, 4, d10Pack());
             return cat({pack, klv(nrtItemKey(), Bytes(512 - pack.size() - 20, 0), 4)});
         },
         MEHF_E_PACK_KEY},
        {"fill ends early",
         [] {
             // The area still has 512 bytes, but the fill KLV stops 40 bytes short of its end.
             Bytes pack = partitionPack(2, 4, d10Pack());
             return cat({pack, fill(512 - pack.size() - 40), Bytes(40, 0)});
         },
         MEHF_E_LENGTH},
        {"KAG 0x200", withFields([](PackFields& f) { f.kag = 0x200; }), 0},
        {"KAG 0x300", withFields([](PackFields& f) { f.kag = 0x300; }), MEHF_E_KAG},
        {"KAG 0", withFields([](PackFields& f) { f.kag = 0; }), MEHF_W_KAG_ZERO},
        {"KAG 0 proxy",
         withFields([](PackFields& f) {
             // KAG 0 alone gives MEHF_W_KAG_ZERO, as the row above expects; with this index count
             // and these two labels it gives 0.
             f.kag = 0;
             f.indexByteCount = 57856;
             f.essenceContainers = {ecLabel(0x04, 0x61, 0x07), ecLabel(0x0A, 0x03, 0x00)};
         }),
         0},
        {"major 2", withFields([](PackFields& f) { f.major = 2; }), MEHF_E_MAJOR_VERSION},
        {"minor 3 on D-10", withFields([](PackFields& f) { f.minor = 3; }), MEHF_W_VERSION},
        {"minor 1 closed complete", withFields([](PackFields& f) { f.minor = 1; }), MEHF_W_VERSION},
        {"header bytes 2^31", withFields([](PackFields& f) { f.headerByteCount = 0x80000000ULL; }),
         MEHF_E_HEADER_BYTES},
        {"index bytes not 512", withFields([](PackFields& f) { f.indexByteCount = 1024; }), MEHF_E_INDEX_BYTES},
        {"D-10 without an index in the header", withFields([](PackFields& f) { f.indexByteCount = 0; }),
         MEHF_E_INDEX_BYTES},
        {"AVC without an index in the header",
         withFields([](PackFields& f) {
             f.indexByteCount = 0;
             f.essenceContainers = {ecLabel(0x10, 0x60, 0x01), aes3Label()};
         }),
         0},
        {"AVC with a VBE index of 1,024 bytes in the header",
         withFields([](PackFields& f) {
             f.indexByteCount = 1024;
             f.essenceContainers = {ecLabel(0x10, 0x60, 0x01), aes3Label()};
         }),
         0},
        {"other pattern", withFields([](PackFields& f) { f.operationalPattern[13] = 2; }), MEHF_E_PATTERN},
        {"13 labels", withFields([](PackFields& f) { f.essenceContainers.assign(13, d10Label(1, 1)); }),
         MEHF_E_CONTAINERS},
        {"DV without sound", withFields([](PackFields& f) { f.essenceContainers = {ecLabel(0x02, 0x02, 0x01)}; }),
         MEHF_E_CONTAINERS},
        {"MPEG ES without sound", withFields([](PackFields& f) { f.essenceContainers = {mpegEsLabel()}; }),
         MEHF_E_CONTAINERS},
        {"batch longer than the pack",
         withFields([](PackFields& f) { f.rawBatch = cat({be32(2), be32(16), toBytes(d10Label(1, 1))}); }),
         MEHF_E_LENGTH},
    };
    for (const Case& c : cases) {
        HppResult r = parseHeaderPack(c.make());
        EXPECT_EQ(r.code, c.code) << c.what;
    }
}

TEST(MxfPackArea, LabelsGiveCodecAndFrameRate) {
    mehftest::Diagnostics diag;
    struct Case {
        std::vector<Key> labels;
        std::int32_t codec, fps, formatKind, ecFlag;
    };
    // The first row's label gives fps 3 where the label of d10Pack gives 2, with codec 8 for both.
    // The one row with an ANC label expects ecFlag 1, and the lone clip label gives format kind 2.
    const Case cases[] = {
        {{d10Label(0x02, 0x01)}, 8, 3, 1, 0},
        {{d10Label(0x05, 0x01)}, 6, 2, 1, 0},
        {{ecLabel(0x02, 0x01, 0x01), aes3Label()}, 3, 3, 1, 0},
        {{ecLabel(0x02, 0x02, 0x01), aes3Label(), ancLabel()}, 5, 2, 1, 1},
        {{mpegEsLabel(), aes3Label()}, 69, 0, 1, 0},
        {{aes3ClipLabel()}, 1, 0, 2, 0},
    };
    for (const Case& c : cases) {
        PackFields f = d10Pack();
        f.essenceContainers = c.labels;
        f.indexByteCount = c.codec == 1 ? 0 : 512;
        Bytes area = packArea(2, 4, f);
        // The return code is not compared in this test, so a row that came back with a warning
        // would still pass.
        HppResult r = parseHeaderPack(area);
        EXPECT_EQ(r.pack.videoCodec, c.codec);
        EXPECT_EQ(r.pack.fps, c.fps);
        EXPECT_EQ(r.pack.formatKind, c.formatKind);
        EXPECT_EQ(r.pack.ecFlag, c.ecFlag);
    }
}

// Header pack parsed into the import area, then a footer pack from `footer`.
std::int32_t parseFooter(const PackFields& header, Bytes& footer, MxfImpModInfo** keep = nullptr,
                         std::unique_ptr<MxfImpModInfo>* owner = nullptr) {
    // The header must parse without an error, though a warning is allowed. `footer` is a non-const
    // reference because the parse can rewrite the length of its fill, which the caller may then
    // read.
    Bytes h = packArea(2, 4, header);
    auto imp = mehftest::importArea(h);
    EXPECT_FALSE(mehfIsError(mxfImpParseHpp(0, imp.get())));
    // Only the input changes here, so the header's results are still in the import area when the
    // footer is parsed.
    imp->input.srcAdrs = footer.data();
    imp->input.srcSize = static_cast<std::int32_t>(footer.size());
    std::int32_t code = mxfImpParseFpp(0, imp.get());
    // `keep` and `owner` must be passed together. The raw pointer is taken before the move, which
    // leaves `imp` empty, and it stays valid as long as `owner` holds the area.
    if (owner) {
        *keep = imp.get();
        *owner = std::move(imp);
    }
    return code;
}

TEST(MxfPackArea, FooterCodesTable) {
    mehftest::Diagnostics diag;
    PackFields f = d10Pack();
    f.headerByteCount = 0;
    f.indexByteCount = 0;
    PackFields other = f;
    other.essenceContainers = {d10Label(0x03, 0x01)};
    struct Case {
        const char* what;
        Bytes bytes;
        std::int32_t code;
    };
    const Case cases[] = {
        {"closed complete", packArea(4, 4, f), 0},
        {"closed incomplete", packArea(4, 2, f), MEHF_W_FOOTER_INCOMPLETE},
        {"open footer", packArea(4, 1, f), MEHF_E_STRUCTURE},
        {"other containers", packArea(4, 4, other), MEHF_W_FOOTER_CONTAINERS},
        {"KAG 0x300",
         [&] {
             // In a footer this KAG gives MEHF_E_OTHER, while the same value in a header pack
             // gives MEHF_E_KAG.
             PackFields g = f;
             g.kag = 0x300;
             return packArea(4, 4, g);
         }(),
         MEHF_E_OTHER},
        {"run-in before the footer", packArea(4, 4, f, 512 + 8, Bytes(8, 0)), MEHF_E_LENGTH},
        {"fill before the pack",
         [&] {
             // 100 + 412 keeps the area at 512 bytes, so the position of the pack is the one thing
             // wrong.
             Bytes pack = partitionPack(4, 4, f);
             return cat({fill(100), pack, fill(412 - pack.size())});
         }(),
         MEHF_E_FOOTER_KEY},
    };
    for (const Case& c : cases) {
        Bytes b = c.bytes;
        EXPECT_EQ(parseFooter(d10Pack(), b), c.code) << c.what;
    }
}

// A cut clip hands the footer pack fewer than 512 bytes: the fill's length is then never rewritten
// past the end of the area, whatever its BER form.
TEST(MxfPackArea, ShortFooterAreasAreRefusedUnwritten) {
    mehftest::Diagnostics diag;
    PackFields f = d10Pack();
    f.headerByteCount = 0;
    f.indexByteCount = 0;
    const std::size_t pack = partitionPack(4, 4, f).size();
    // The fill's key takes 16 bytes, so pack + 17 to pack + 20 cut the area within the BER length
    // or close behind it, while 300 and 511 cut it in the fill's value.
    for (int berSize : {3, 4})
        for (std::size_t size : {pack + 17, pack + 18, pack + 19, pack + 20, std::size_t{300}, std::size_t{511}}) {
            const Bytes whole = cat({partitionPack(4, 4, f), fill(512 - pack, berSize)});
            Bytes area(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));  // capacity == size
            EXPECT_EQ(parseFooter(d10Pack(), area), MEHF_E_LENGTH) << berSize << " " << size;
        }
}

TEST(MxfPackArea, ClipWrappedAudioFooterFillIsCutAt512) {
    mehftest::Diagnostics diag;
    PackFields f;
    f.minor = 2;
    f.indexByteCount = 0;
    f.headerByteCount = 65536;
    f.kag = 65536;
    f.essenceContainers = {aes3ClipLabel()};
    Bytes footer = packArea(4, 4, f, 65536);
    std::unique_ptr<MxfImpModInfo> owner;
    MxfImpModInfo* imp = nullptr;
    EXPECT_EQ(parseFooter(f, footer, &imp, &owner), 0);
    EXPECT_EQ(imp->header.res.pack.videoCodec, 1);
    EXPECT_EQ(imp->header.res.pack.formatKind, 2);
    EXPECT_EQ(imp->footer.packFillLen, 65536);
    const std::uint8_t* v = nullptr;
    std::size_t pack = partitionPack(4, 4, f).size();
    // packFillLen still reports 65536, but the BER length in the footer bytes has been shortened:
    // the pack, 20 bytes of key and BER, and the new value length add up to 512.
    EXPECT_EQ(static_cast<std::size_t>(mxfKlvNextLength(footer.data() + pack, 20, &v)) + pack + 20, 512u);
}

}  // namespace
