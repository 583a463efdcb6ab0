/*
 * Pins down the behaviour of the master record that callers rely on: its defaults, the special
 * durations, the metadata list that follows from the type, deep and shared copies, and the code
 * conversions. Each test builds its own records. The document test also swaps the process-wide
 * parser and must put it back at its end.
 */
#include "writer/metafiles/rec_master_meta.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "testing/writeraccess/master_meta_access.h"
#include "writer/hdrftr/mehf_info.h"

using namespace MasterMetadata;

// Completes the type that the header only declares, so the replaced parser can return records
// whose text shows which input was accepted.
struct NrtMeta {
    std::wstring text;
};

TEST(MasterMetadata, DefaultsAndDuration) {
    TRUVKOBMasterMetadata m;
    EXPECT_EQ(m.getMajor()[0], 1);
    EXPECT_EQ(m.getMinor()[1], 2);
    EXPECT_TRUE(m.getClosedGOP());
    EXPECT_EQ(m.getBPictureCount(), 2);
    EXPECT_EQ(m.getRTMetaType(), 1);
    EXPECT_EQ(m.getCreationDate().year, 0);
    EXPECT_EQ(m.getDataItemMode(), 0x80000000u);
    EXPECT_EQ(m.getUmidMode(), 1u);
    EXPECT_EQ(m.getQarinHiddenMode(), 1u);
    EXPECT_EQ(m.getBodyUmidOrigin().bytes.size(), 32u);
    EXPECT_EQ(m.getBodyUmidOrigin().bytes[10], 0x0F);
    EXPECT_EQ(m.getBodyUmidOrigin().bytes[12], 0x13);
    // The getter below would return a value either way; only the flag shows that none was set.
    EXPECT_EQ(m.valid().duration, 0);

    // A new record reads as a missing duration and keeps that value.
    EXPECT_EQ(m.getDuration(), kMissingDuration);
    // The first read stores the missing-duration value in place of the initial one, so the second
    // read takes another path and must agree.
    EXPECT_EQ(m.getDuration(), kMissingDuration);
    EXPECT_EQ(m.setDuration(-1), 0u);
    EXPECT_EQ(m.getDuration(), kMissingDuration);
    // The refused value is stored all the same. If the old one had been kept, the read below would
    // give kMissingDuration and not -1.
    EXPECT_EQ(m.setDuration(-2), kInvalidDuration);
    EXPECT_TRUE(m.getDuration_valid());
    EXPECT_EQ(m.getDuration(), -1);
    EXPECT_EQ(m.setDuration(250), 0u);
    EXPECT_EQ(m.getDuration(), 250);
}

TEST(MasterMetadata, TypeSetsTheMetadataList) {
    // The field marked tells whether the type is expected to set the list at all. Types 0 and 29
    // lie just outside the known range of 1 to 28.
    struct Case { int type; unsigned count; int second; bool marked; };
    const Case cases[] = {{1, 1, 0, true}, {7, 2, 2, true}, {24, 2, 2, true}, {26, 1, 0, true}, {0, 0, 0, false}, {29, 0, 0, false}};
    for (const Case& c : cases) {
        // A fresh record for each case, since flags set by an earlier type would hide a list that
        // was left alone.
        TRUVKOBMasterMetadata m;
        m.setType(VideoCodecType{c.type});
        EXPECT_EQ(m.getType(), c.type);
        EXPECT_EQ(m.getMetaNumber(), c.count) << c.type;
        EXPECT_EQ(m.getMetaType(1), c.second) << c.type;
        EXPECT_EQ(m.valid().metaNumber != 0, c.marked) << c.type;
        if (c.marked) {
            EXPECT_EQ(m.getMetaType(0), 1);
        }
    }
}

TEST(MasterMetadata, StartTimecodeUmidModeAndCopies) {
    TRUVKOBMasterMetadata m;
    const std::uint8_t tc[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    m.setStartTimecode(tc);
    const std::uint64_t stored = m.getStartTimecode();
    std::uint8_t bytes[8];
    // Compares the bytes in memory and not the integer, so the check does not depend on the
    // machine's byte order.
    std::memcpy(bytes, &stored, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 8 - i);

    // Without clip parameters the call changes nothing, and the default 1 remains.
    m.setUmidMode(2);
    EXPECT_EQ(m.getUmidMode(), 1u);
    _Clip_Param p{};
    p.umidMode = 1;
    p.audioMode[2] = 3;
    m.setClipParam(p);
    m.setUmidMode(2);
    EXPECT_EQ(m.getUmidMode(), 2u);
    // Still 3, which shows that changing the UMID mode keeps the rest of the parameter set.
    EXPECT_EQ(m.getAudioMode(2), 3u);

    const std::uint8_t area[3] = {9, 8, 7};
    m.setHeaderData(area, 3);
    // Built on the heap because the work record is large.
    auto info = std::make_unique<_MehfInfo>();
    info->common.fps = 3;
    m.setHeaderMehfInfo(*info);
    TRUVKOBMasterMetadata copy(m);
    // Changes the source after the copy was made. The copy must still have 3 bytes at another
    // address, which a copied pointer would not give.
    m.setHeaderData(area, 1);
    EXPECT_EQ(copy.getHeaderData().size, 3);
    EXPECT_NE(copy.getHeaderData().data, m.getHeaderData().data);
    EXPECT_EQ(copy.getHeaderData().data[2], 7);
    ASSERT_NE(copy.getHeaderMehfInfo(), nullptr);
    EXPECT_EQ(copy.getHeaderMehfInfo()->common.fps, 3);
    TRUVKOBMasterMetadata assigned;
    assigned = copy;
    // Self-assignment: releasing the old block first would lose the data checked below.
    assigned = assigned;
    EXPECT_EQ(assigned.getHeaderData().size, 3);
    EXPECT_EQ(assigned.getBodyUmidOrigin().bytes, copy.getBodyUmidOrigin().bytes);
}

TEST(MasterMetadata, NrtKeepsTheFirstTextThatParses) {
    MasterMetadataTestAccess::setNrtParser([](const wchar_t* text, std::int32_t length) -> std::shared_ptr<NrtMeta> {
        // The text is built from pointer and length, so a wrong length would show up in the stored
        // text.
        std::wstring t(text, static_cast<std::size_t>(length));
        if (t.rfind(L"<ok", 0) != 0) return nullptr;
        return std::make_shared<NrtMeta>(NrtMeta{t});
    });
    TRUVKOBMasterMetadata m;
    XmlTextData none;
    EXPECT_EQ(m.setNRTMetaData(none), kNrtNotParsed);
    // These strings must stay alive while the entries point into them; each is 6 characters long.
    const std::wstring bad = L"<bad/>", first = L"<ok1/>", second = L"<ok2/>";
    XmlTextData texts;
    texts.entries = {{bad.c_str(), 6}, {first.c_str(), 6}};
    texts.count = 2;
    EXPECT_EQ(m.setNRTMetaData(texts), 0u);
    XmlTextData later;
    later.entries = {{second.c_str(), 6}};
    later.count = 1;
    // Success here means that a record exists, not that this text was used: the check below still
    // finds the first one.
    EXPECT_EQ(m.setNRTMetaData(later), 0u);
    TRUVKOBMasterMetadata copy(m);
    EXPECT_EQ(copy.getNRTMetaData().record->text, L"<ok1/>");
    // The same owner on both sides: a copy shares the parsed record and does not parse again.
    EXPECT_EQ(copy.getNRTMetaData().owner, m.getNRTMetaData().owner);
    // A count beyond the list is not followed.
    TRUVKOBMasterMetadata other;
    XmlTextData lying;
    lying.count = 5;
    lying.entries = {{bad.c_str(), 6}};
    EXPECT_EQ(other.setNRTMetaData(lying), kNrtNotParsed);
    // The parser is shared by the whole process, so later tests would otherwise get this one.
    MasterMetadataTestAccess::setNrtParser(nullptr);
}

TEST(MasterMetadata, Conversions) {
    EXPECT_EQ(toMehfFps(1), 2);
    EXPECT_EQ(toMehfFps(9), 0);
    EXPECT_EQ(fromMehfFps(9), 8);
    EXPECT_EQ(fromMehfFps(1), 0);
    // A round trip over the full range and one step beyond each end: 1 to 28 return unchanged, 0
    // and 29 become 0.
    for (int t = 0; t <= 29; ++t) EXPECT_EQ(fromMehfVideoCodec(toMehfVideoCodec(t)), t >= 1 && t <= 28 ? t : 0) << t;
    EXPECT_EQ(toMehfRTMetaType(1), 2);
    EXPECT_EQ(toMehfRTMetaType(15), 16);
    EXPECT_EQ(getVideoStreamKind(2), 0);
    EXPECT_EQ(getVideoStreamKind(5), 1);
    EXPECT_EQ(getVideoStreamKind(24), 2);
    EXPECT_EQ(getVideoStreamKind(28), 3);
    // An unknown type needs -1, because type 2 above already uses 0 as a real kind.
    EXPECT_EQ(getVideoStreamKind(0), -1);
    EXPECT_EQ(getAnnulusFrameLimit(5), 120);
    EXPECT_EQ(getTimecodeSystem(3), 2);
    EXPECT_EQ(getTimecodeSystem(8), 3);
    EXPECT_EQ(getMpegBitRate(27), 100);
    EXPECT_EQ(getMpegBitRate(17), 50);
    std::uint8_t status[24];
    discFixedChannelStatus(1, status);
    EXPECT_EQ(status[8], 0x85);
    // Reuses the same buffer, so the call must overwrite what the first mode left in byte 8.
    discFixedChannelStatus(2, status);
    EXPECT_EQ(status[8], 0x87);
    EXPECT_EQ(status[7], 0x18);
}
