// Local set items of the header metadata import: the item handlers and what they capture.
#include <algorithm>
#include <cstring>
#include <vector>

#include "writer/hdrftr/mehf_diag.h"
#include "writer/hdrftr/mxf_imp.h"
#include "writer/hdrftr/mxf_imp_tables.h"
#include "writer/hdrftr/mxf_items.h"
#include "writer/hdrftr/mxf_klv.h"
#include "writer/hdrftr/mxf_set_list.h"
#include "writer/metalib/meta_umid.h"

namespace {
// Reads the items of the header metadata's local sets and captures what the rest of the import
// needs. The tag table is filled with defaults, the primer then replaces the dynamic tags, and
// after that each set is walked item by item: tag to table index, then to a handler chosen by the
// set's kind. Handlers keep values in the part record and classes or per-set values in the parse
// work. Several of them judge an item against the partition pack's results, which must be in the
// record first. Errors end the walk with -2; warnings are stored and reading goes on.
constexpr const char* kMehfModule = "src\\mxf_imp_hdrftr";

// The first value wins and repeats are ignored. A value longer than the field is cut, and len
// tells how many bytes were kept.
template <int W>
void storeVal(MxfVal<W>& dst, const std::uint8_t* v, std::size_t len) {
    if (dst.found) return;
    dst.found = 1;
    dst.len = static_cast<std::uint8_t>(std::min<std::size_t>(len, W));
    std::memcpy(dst.v, v, std::min<std::size_t>(len, W));
}

// Keeps the item with its tag and a length, ready to be laid out again. The length stored is the
// item's full width, not the source's: a 2-byte value 00 10 at width 4 becomes 00 10 00 00 with
// length 4. The width must not exceed W.
template <int W>
void storeCap(MxfCap<W>& dst, const std::uint8_t* tag, const std::uint8_t* v, std::size_t len, int width) {
    if (dst.found) return;
    dst.found = 1;
    dst.tag[0] = tag[0];
    dst.tag[1] = tag[1];
    dst.len[0] = static_cast<std::uint8_t>(width >> 8);
    dst.len[1] = static_cast<std::uint8_t>(width);
    std::memset(dst.v, 0, W);
    std::memcpy(dst.v, v, std::min<std::size_t>(len, static_cast<std::size_t>(width)));
}

bool in(std::int32_t v, std::initializer_list<std::int32_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// Packs the set kind above the item id, so kind 3 with id 136 gives 0x30088. One value is kept, so
// a later anomaly replaces an earlier one, and the import continues.
void lengthAnomaly(MxfParseWork* w, std::int32_t kind, std::int32_t id) { w->save.lengthAnomaly = (kind << 16) + id; }

// The class is the position in this ascending list, and only exact rates match: 25000000 gives 3,
// 25000001 gives -1.
std::int32_t bitRateClass(std::uint32_t r) {
    const std::uint32_t rates[6] = {8750000, 12500000, 17500000, 25000000, 35000000, 50000000};
    for (int i = 0; i < 6; ++i)
        if (rates[i] == r) return i;
    return -1;
}

// Aspect ratio code: 2 for 4/3, 3 for 16/9, 5 for 256/135, 0 else.
std::int32_t aspectCode(const std::uint8_t* v) {
    // Compared by cross-multiplying in 64 bits, which needs no rounding or reduced fraction: for
    // 1920/1080 both 1920 * 9 and 1080 * 16 are 17280, so the code is 3.
    std::uint64_t n = mxfBe(v, 4), d = mxfBe(v + 4, 4);
    if (d == 0) return 0;
    if (n * 3 == d * 4) return 2;
    if (n * 9 == d * 16) return 3;
    if (n * 135 == d * 256) return 5;
    return 0;
}

// D-10 is D-10 whichever picture descriptor carries it: under a D-10 container label an MPEG video
// descriptor is read as the CDCI descriptor it extends. Its long GOP HD rules do not apply; what it
// says of the picture must be D-10's: 720 wide, 304 or 256 lines a field, the label's bit rate.
// 0: not such a descriptor, 1: the value fits, -1: it does not.
std::int32_t d10PictureValue(std::int32_t id, std::uint64_t n, std::int32_t kind, const MxfPackResults& pack) {
    if (kind != MXF_KIND_MPEG2 || !mxfIn(pack.videoCodec, 6, 8)) return 0;
    switch (id) {
        case 167: return n == 720 ? 1 : -1;
        case 168: return (pack.fps == 2 && n == 304) || (pack.fps == 3 && n == 256) ? 1 : -1;
        // Codecs 6, 7 and 8 stand for 30, 40 and 50 Mbit/s: (6 - 3) * 10000000 is 30000000.
        case 219: return n == 10000000u * static_cast<std::uint64_t>(pack.videoCodec - 3) ? 1 : -1;
        // An item without a D-10 rule still answers 1, so that the caller treats it as part of a
        // CDCI descriptor.
        default: return 1;
    }
}

// The batches the new headers copy from the source: their count and element size must span the
// value exactly, or a damaged header would be written on as it stands.
bool batchHeaderFits(std::int32_t id, const std::uint8_t* v, std::size_t len) {
    if (!mxfImpIsBatchItem(id)) return true;
    if (len < 8) return false;
    const std::uint64_t count = mxfBe(v, 4), size = mxfBe(v + 4, 4);
    // Two 32-bit factors plus 8 cannot overflow 64 bits, so a forged count cannot wrap round to
    // the right length. Two elements of 4 bytes need exactly 16.
    return count * size + 8 == len;
}

constexpr std::int32_t kVideoLineMapId = 180;

// Works in a fixed order: bring the value to its full width, apply the D-10 reading, check it by
// id, and capture it last, so that a refused value never reaches the record. Items that are not
// picture items are passed over.
std::int32_t pictureItem(std::int32_t id, const std::uint8_t* tag, const std::uint8_t* v, std::size_t len,
                         std::int32_t kind, MxfPartRec* rec, MxfParseWork* w) {
    const std::int32_t idx = mxfPicItemIndex(id);
    if (idx < 0) return 0;
    const int width = mxfPicItemWidth(idx);
    // A VideoLineMap of one line, as a progressive source may carry it, is the two-line batch of
    // its width with no second field: (line, 0), the map the new headers give a progressive
    // picture.
    std::uint8_t lineMap[16] = {0, 0, 0, 2, 0, 0, 0, 4};
    // The value 1, 4, 42 becomes 2, 4, 42, 0, which is 16 bytes long and so meets the width test
    // below. From here v points into this local buffer, which is enough because the capture copies
    // it.
    if (id == kVideoLineMapId && len == 12 && mxfBe(v, 4) == 1 && mxfBe(v + 4, 4) == 4) {
        std::memcpy(lineMap + 8, v + 8, 4);
        v = lineMap;
        len = sizeof lineMap;
    }
    // The header is written with the item at its full width: a shorter value has lost bytes.
    if (len < static_cast<std::size_t>(width)) {
        MEHF_ERR(id, kind, len);
        return mxfImpFailItem(w, MEHF_E_LENGTH, id, v, len);
    }
    std::uint8_t val[18] = {};
    std::memcpy(val, v, std::min<std::size_t>(len, static_cast<std::size_t>(width)));
    // Holds at most the first 8 bytes as a number. The numeric tests below rely on it, while
    // labels and fractions are judged from val.
    const std::uint64_t n = mxfBe(val, std::min(width, 8));
    const std::int32_t d10 = d10PictureValue(id, n, kind, rec->res.pack);
    if (d10 < 0) {
        MEHF_ERR(id, kind, n);
        return mxfImpFailItem(w, MEHF_E_ITEM_VALUE, id, val, static_cast<std::size_t>(width));
    }
    if (d10 > 0) {
        // The MPEG-only items have no place in a CDCI descriptor and are dropped, the bit rate
        // only after it has been checked above.
        if (id >= 211 && id <= 220) return 0;
        kind = MXF_KIND_CDCI;
    }
    const bool mpeg = kind == MXF_KIND_MPEG2, generic = kind == MXF_KIND_GENERIC_PICTURE, cdci = kind == MXF_KIND_CDCI;
    // AVC-Intra is also carried in its standard CDCI descriptor; its coding, width and layout
    // then give the codec as they do from an MPEG video descriptor.
    const bool avcCdci = cdci && rec->res.pack.videoCodec == 70;
    // The listed items are captured from each of the three picture descriptors, 211 to 220 only
    // from an MPEG one and 221 only from a CDCI one. The rest are not taken from a generic picture
    // descriptor.
    bool store = in(id, {117, 162, 163, 164, 166, 167, 168, 170, 171, 172, 173, 174, 175, 176, 177, 179, 180, 186});
    if (id >= 211 && id <= 220) store = mpeg;
    else if (id == 221) store = cdci;
    else if (!store) store = cdci || mpeg;
    // A longer value is accepted with a warning; the capture keeps only the first width bytes.
    if (len > static_cast<std::size_t>(width)) mxfImpSetCode(w, MEHF_W_VALUE_CUT);
    auto bad = [&] {
        MEHF_ERR(id, kind, n);
        return mxfImpFailItem(w, MEHF_E_ITEM_VALUE, id, val, static_cast<std::size_t>(width));
    };
    switch (id) {
        case 163: {
            std::int32_t c = mxfEditRateClass(val);
            if (c == 0) return bad();
            w->editRateClass = c;
            break;
        }
        case 164:
            if (mpeg && !mxfKeyMatch(val, kMxfMpegEsLabel) && !mxfKeyMatch(val, kMxfAvcEsLabel)) return bad();
            if (generic && !mxfKeyMatch(val, kMxfPrivatePictureLabel)) return bad();
            break;
        case 165:
            if (mpeg && n != 4 && n != 5) return bad();
            break;
        case 166:
            if ((mpeg || generic) && n > 1) return bad();
            // A plain CDCI descriptor leaves the frame layout alone, as does AVC-Intra with a
            // value above 4.
            if (mpeg || generic || (avcCdci && n <= 4)) w->frameLayout = static_cast<std::int32_t>(n);
            break;
        case 167:
            // Widths 1280, 1440 and 1920 give classes 0, 1 and 2. An MPEG descriptor with another
            // width is refused, whereas in the CDCI descriptor of AVC-Intra it just leaves the
            // class unset by this item.
            if (mpeg) {
                if (n == 1280) w->storedWidthClass = 0;
                else if (n == 1440) w->storedWidthClass = 1;
                else if (n == 1920) w->storedWidthClass = 2;
                else return bad();
            } else if (generic) {
                if (n == 2064) w->storedWidthClass = 4;
                else if (n == 4128) w->storedWidthClass = 5;
                else return bad();
            } else if (n == 352) {
                w->storedWidthClass = 3;
            } else if (avcCdci) {
                if (n == 1280) w->storedWidthClass = 0;
                else if (n == 1440) w->storedWidthClass = 1;
                else if (n == 1920) w->storedWidthClass = 2;
            }
            break;
        case 179: {
            std::int32_t a = aspectCode(val);
            if (mpeg && a != 3) return bad();
            // The 256/135 code is kept for generic picture descriptors only; elsewhere it counts
            // as unknown.
            if (!mpeg && a == 5 && !generic) a = 0;
            // Only the first aspect ratio sets the result, in step with the capture, which also
            // ignores repeats.
            if (!rec->pic.item[idx].found) rec->res.meta.aspect = a;
            break;
        }
        case 186: {
            // AVC-Intra is first looked up as if in an MPEG descriptor, and only classes 6 and 7
            // are taken from that. Any other answer is discarded and the label is judged as CDCI.
            std::int32_t c = mxfPictureCodingClass(val, avcCdci ? MXF_KIND_MPEG2 : kind);
            if (avcCdci && (c == 6 || c == 7)) {
                w->pictureCodingClass = c;
                break;
            }
            if (avcCdci) c = mxfPictureCodingClass(val, kind);
            if (c == -2) return bad();
            // Negative answers other than -2 are no error; they leave the class found so far in
            // place.
            if (c >= 0) w->pictureCodingClass = c;
            break;
        }
        case 187:
            if (mpeg && n != 8 && n != 10) return bad();
            break;
        case 188:
            if (mpeg && n != 2) return bad();
            break;
        case 189:
            if (mpeg && n != 1 && n != 2) return bad();
            break;
        case 214:
        case 215:
            if (n > 1) return bad();
            break;
        case 217:
            if (n < 1 || n > 15) return bad();
            break;
        case 218:
            if (n > 2) return bad();
            break;
        case 219: {
            // D-10 rates do not get here, because their item has already returned above, so
            // 30000000 is refused.
            std::int32_t c = bitRateClass(static_cast<std::uint32_t>(n));
            if (c < 0) return bad();
            w->bitRateClass = c;
            break;
        }
        default: break;
    }
    if (store) storeCap(rec->pic.item[idx], tag, v, len, width);
    return 0;
}

std::int32_t soundItem(std::int32_t id, const std::uint8_t* tag, const std::uint8_t* v, std::size_t len,
                       std::int32_t kind, MxfPartRec* rec, MxfParseWork* w) {
    const bool aes = kind == MXF_KIND_AES3;
    const std::int32_t idx = mxfSoundItemIndex(id, aes);
    if (idx < 0) return 0;
    MxfSoundCaps& caps = aes ? rec->aes : rec->generic;
    // Descriptors beyond the last channel share the last entry, which keeps the array index in
    // range; there the values found first stay.
    const std::int32_t entry = std::min(caps.index, kMxfChannels - 1);
    const int width = mxfSoundItemWidth(idx, aes);
    if ((id == 199 || id == 200) && len != 4) lengthAnomaly(w, kind, id);
    if ((id == 204 && len != 9) || (id == 205 && len != 32)) lengthAnomaly(w, kind, id);
    MxfCap<32>& cap = caps.item[entry][idx];
    // Leaving here keeps a repeated item from being added to the channel total twice. Length
    // anomalies are noted before this, so they are also recorded for repeats.
    if (cap.found) return 0;
    std::uint8_t val[32] = {};
    std::memcpy(val, v, std::min<std::size_t>(len, static_cast<std::size_t>(width)));
    if (id == 199) rec->res.meta.totalChannels += static_cast<std::int32_t>(mxfBe(val, 4));
    if (id == 200) {
        const std::int32_t bits = static_cast<std::int32_t>(mxfBe(val, 4));
        // Slot 0 holds the sample size common to the descriptors. With AES3 sizes 16, 24, 16 the
        // first sets 16, the second raises the flag and turns the slot to -1, and the third leaves
        // it at -1.
        if (rec->res.meta.bitsPerSample[0] == 0 && !w->aesBitsDiffer) rec->res.meta.bitsPerSample[0] = bits;
        if (aes) {
            if (w->parsedAes == 0 && w->aesFirstBits == 0) w->aesFirstBits = bits;
            else if (bits != w->aesFirstBits) w->aesBitsDiffer = 1;
            if (w->aesBitsDiffer) rec->res.meta.bitsPerSample[0] = -1;
        }
    }
    storeCap(cap, tag, v, len, width);
    return 0;
}

std::int32_t packageItem(std::int32_t id, const std::uint8_t* v, std::size_t len, std::int32_t kind,
                         MxfPartRec* rec, MxfParseWork* w) {
    const bool mp = kind == MXF_KIND_MATERIAL_PACKAGE;
    if (id == 136) {
        if (len != 32) lengthAnomaly(w, kind, id);
        if (mp && rec->input.umidKind == 2) {
            const std::uint8_t type = mxfSourceMaterialType(rec->res.pack.formatKind);
            // The length test comes first because bytes 10 and 12 are read after it. Byte 12 is
            // the UMID's own length byte, 0x13 for the 19 bytes that follow it in 32.
            if (len < 13 || std::memcmp(v, kSmpteUmidLabel, 10) != 0 || v[10] != type || v[12] != 0x13) {
                MEHF_ERR(len, len >= 11 ? v[10] : 0, len >= 13 ? v[12] : 0);
                return mxfImpFail(w, MEHF_E_UMID);
            }
        }
        // Only the first material package UMID is kept, along with its distance from the start of
        // the source area, or 0 when no area is known. For source packages storeVal likewise keeps
        // the first.
        if (mp && !rec->mpUid.found) {
            storeVal(rec->mpUid, v, len);
            rec->mpUidOffset = w->area && v >= w->area ? static_cast<std::int32_t>(v - w->area) : 0;
        } else if (!mp) {
            storeVal(rec->spUid, v, len);
        }
    } else if (id == 137) {
        storeVal(mp ? rec->mpCreated : rec->spCreated, v, len);
    } else if (id == 138) {
        storeVal(mp ? rec->mpModified : rec->spModified, v, len);
    }
    return 0;
}

std::int32_t prefaceItem(std::int32_t id, const std::uint8_t* v, std::size_t len, MxfPartRec* rec,
                         MxfParseWork* w) {
    const MxfPackResults& p = rec->res.pack;
    switch (id) {
        case 117: storeVal(rec->prefaceUid, v, len); break;
        case 118: storeVal(rec->lastModified, v, len); break;
        case 119:
            // A pass of kind 5 skips this test because it draws the pattern and the containers
            // from the Preface itself, in the two cases further down.
            if (w->passKind != 5 && !(p.videoCodec == 1 || p.videoCodec == 3 || mxfIn(p.videoCodec, 5, 30) ||
                                      p.videoCodec == 33 || mxfIn(p.videoCodec, 61, 64) || mxfIn(p.videoCodec, 68, 71))) {
                MEHF_ERR(p.videoCodec, 0, 0);
                return mxfImpFail(w, MEHF_E_OTHER);
            }
            break;
        case 120:
            // A batch starts with its element count, so more than one Identification set only
            // raises a warning.
            if (len >= 4 && mxfBe(v, 4) > 1) mxfImpSetCode(w, MEHF_W_IDENTIFICATION);
            break;
        case 122:
            if (w->passKind == 5) return mxfImpPackField(113, v, len, rec, w);
            if (len != 16 || !mxfKeyMatch(v, rec->op)) {
                MEHF_ERR(len, 0, 0);
                return mxfImpFail(w, MEHF_E_PREFACE_PATTERN);
            }
            break;
        case 123: {
            if (w->passKind == 5) {
                if (mxfImpPackField(114, v, len, rec, w) < 0) return -2;
            } else if (!mxfImpSameContainers(v, len, rec)) {
                MEHF_ERR(len, 0, 0);
                return mxfImpFail(w, MEHF_E_PREFACE_CONTAINERS);
            }
            // Must come after the containers are accepted: in a pass of kind 5 the call above is
            // what reads them into the pack results copied here.
            w->hmCodec = p.videoCodec;
            w->hmFps = p.fps;
            w->hmEcFlag = p.ecFlag;
            break;
        }
        default: break;
    }
    return 0;
}

std::int32_t identificationItem(std::int32_t id, const std::uint8_t* v, std::size_t len, MxfPartRec* rec,
                                MxfParseWork* w) {
    // The width given here only decides on the warning; storeVal does the cutting, at the field's
    // own size.
    auto str = [&](auto& dst, std::size_t width) {
        if (len > width) mxfImpSetCode(w, MEHF_W_VALUE_CUT);
        storeVal(dst, v, len);
    };
    switch (id) {
        case 126: str(rec->company, 8); break;
        case 127: str(rec->product, 16); break;
        case 128: str(rec->version, 8); break;
        case 129: str(rec->productUid, 16); break;
        case 130: storeVal(rec->modificationDate, v, len); break;
        default: break;
    }
    return 0;
}

// Collects values in the parse work. An item too short for its type is ignored without an error.
std::int32_t structureItem(std::int32_t id, const std::uint8_t* v, std::size_t len, std::int32_t kind,
                           MxfPartRec* rec, MxfParseWork* w) {
    switch (id) {
        case 142:
            if (len >= 8) {
                std::memcpy(w->trackEditRate, v, 8);
                w->trackEditRateFound = 1;
            }
            break;
        case 143:
            if (len >= 8) {
                w->trackOrigin = static_cast<std::int64_t>(mxfBe(v, 8));
                w->trackOriginFound = 1;
            }
            break;
        case 145:
            if (len >= 16) w->setDd = mxfDataDefinitionKind(v);
            break;
        case 146:
            // The first duration stays until the found flag is cleared, whereas a repeated edit
            // rate or origin replaces the one before.
            if (len >= 8 && !w->setDurationFound) {
                w->setDuration = static_cast<std::int64_t>(mxfBe(v, 8));
                w->setDurationFound = 1;
            }
            break;
        case 147:
            // A count above the signed 32-bit range is capped instead of turning negative.
            if (len >= 4) w->setComponents = static_cast<std::int32_t>(std::min<std::uint64_t>(mxfBe(v, 4), 0x7FFFFFFF));
            break;
        case 149:
            // Keeps a pointer into the source bytes and no copy, so it is valid only while those
            // bytes are.
            if (kind == MXF_KIND_TIMECODE && len >= 8) w->setStartTimecode = v;
            break;
        case 150:
            // Bit 8 marks the item as present, so that a stored 0 (0x100) differs from no item at
            // all.
            if (kind == MXF_KIND_TIMECODE && len >= 1) w->setDropFrame = 0x100 | v[0];
            break;
        default: break;
    }
    (void)rec;
    return 0;
}

std::int32_t indexItem(std::int32_t id, const std::uint8_t* tag, const std::uint8_t* v, std::size_t len,
                       std::int32_t kind, MxfPartRec* rec, MxfParseWork* w) {
    switch (id) {
        case 134:
        case 135:
            if (len != 4) lengthAnomaly(w, kind, id);
            // Index tables and the ECD set share these two fields, and the first one read fills
            // them.
            storeCap(id == 134 ? rec->indexSid : rec->bodySid, tag, v, len, 4);
            break;
        case 158:
            if (len >= 4) rec->editUnitByteCount = static_cast<std::int32_t>(mxfBe(v, 4));
            break;
        case 160:
            // Both leading 32-bit numbers may be at most 12; 12 and 12 pass, 13 and 1 fail. A
            // value under 8 bytes is not tested.
            if (len >= 8 && (mxfBe(v, 4) > 12 || mxfBe(v + 4, 4) > 12)) {
                MEHF_ERR(mxfBe(v, 4), mxfBe(v + 4, 4), 0);
                return mxfImpFail(w, MEHF_E_OTHER);
            }
            break;
        default: break;
    }
    return 0;
}

std::int32_t handleItem(std::int32_t id, const std::uint8_t* tag, const std::uint8_t* v, std::size_t len,
                        std::int32_t kind, MxfPartRec* rec, MxfParseWork* w) {
    switch (kind) {
        case MXF_KIND_PREFACE: return prefaceItem(id, v, len, rec, w);
        case MXF_KIND_IDENTIFICATION: return identificationItem(id, v, len, rec, w);
        case MXF_KIND_MATERIAL_PACKAGE:
        case MXF_KIND_SOURCE_PACKAGE: return packageItem(id, v, len, kind, rec, w);
        case MXF_KIND_CDCI:
        case MXF_KIND_MPEG2:
        case MXF_KIND_GENERIC_PICTURE: return pictureItem(id, tag, v, len, kind, rec, w);
        case MXF_KIND_AES3:
        case MXF_KIND_GENERIC_SOUND: return soundItem(id, tag, v, len, kind, rec, w);
        case MXF_KIND_INDEX:
        case MXF_KIND_ECD: return indexItem(id, tag, v, len, kind, rec, w);
        default: return structureItem(id, v, len, kind, rec, w);
    }
}

}  // namespace

namespace {

// The first item whose local tag is t, as a scan of the work's tags in table order finds it. Only
// the primer changes tags, and only the dynamic items' (mxfImpPrimer): the others keep the
// table's, so they are found in a table by tag made once, and only the dynamic slots are looked at.
std::int32_t itemIndexOfTag(const MxfParseWork* w, std::uint16_t t) {
    // Tag 0 marks a dynamic slot the primer did not declare, so it must not be looked up or it
    // would match such a slot.
    if (t == 0) return -1;
    static const std::int32_t first = mxfItemIndex(MXF_ITEM_FIRST_DYNAMIC);
    // By tag: the first fixed item's index, kMxfItemCount for none.
    static const std::vector<std::uint8_t> fixed = [] {
        static_assert(kMxfItemCount < 256, "an item index fits a byte");
        std::vector<std::uint8_t> byTag(65536, kMxfItemCount);
        const MxfItemDef* items = mxfItemTable();
        // Runs backwards so that, of several items with the same tag, the lowest index is written
        // last and wins, as in a forward scan.
        for (int i = kMxfItemCount - 1; i >= 0; --i)
            if (items[i].tag != 0 && (i < first || i >= first + kMxfDynamicItems))
                byTag[items[i].tag] = static_cast<std::uint8_t>(i);
        return byTag;
    }();
    const std::int32_t fixedIndex = fixed[t];
    // Dynamic slots are tried only while they lie before the fixed match, which keeps table order.
    // Without a fixed match the bound is the item count and all the slots are tried.
    for (int i = 0; i < kMxfDynamicItems && first + i < fixedIndex; ++i)
        if (w->localTag[first + i] == t) return first + i;
    return fixedIndex < kMxfItemCount ? fixedIndex : -1;
}

}  // namespace

// Dynamic slots get their table tags too, so they can be found even before a primer has been read.
void mxfImpDefaultTags(MxfParseWork* w) {
    const MxfItemDef* items = mxfItemTable();
    for (int i = 0; i < kMxfItemCount; ++i) w->localTag[i] = items[i].tag;
}

std::int64_t mxfImpPrimer(const std::uint8_t* v, std::size_t len, MxfPartRec* rec, MxfParseWork* w) {
    if (len < 8) return mxfImpFail(w, MEHF_E_STRUCTURE);
    const std::uint64_t count = mxfBe(v, 4), size = mxfBe(v + 4, 4);
    // An entry is a 2-byte tag and a 16-byte label. The count is compared by division so that it
    // cannot overflow: 44 bytes hold at most (44 - 8) / 18 = 2 entries.
    if (size != 18 || count > (len - 8) / 18) {
        MEHF_ERR(count, size, 0);
        return mxfImpFail(w, MEHF_E_STRUCTURE);
    }
    const std::int32_t first = mxfItemIndex(MXF_ITEM_FIRST_DYNAMIC);
    bool found[kMxfDynamicItems] = {};
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint8_t* e = v + 8 + 18 * k;
        const std::uint16_t tag = static_cast<std::uint16_t>(e[0] << 8 | e[1]);
        const std::uint8_t* ul = e + 2;
        // Only tags from 0x8000 up are assigned dynamically. The label bytes tested here must all
        // match, and byte 13 then tells which item it is.
        if (tag < 0x8000 || ul[8] != 0x04 || ul[9] != 0x01 || ul[10] != 0x06 || ul[11] != 0x02 || ul[12] != 0x01 ||
            ul[14] || ul[15])
            continue;
        for (int i = 0; i < kMxfDynamicItems; ++i)
            if (!found[i] && ul[13] == mxfDynamicUlByte(i)) {
                found[i] = true;
                w->localTag[first + i] = tag;
                break;
            }
    }
    for (int i = 0; i < kMxfDynamicItems; ++i) {
        if (found[i]) continue;
        // Clears the default tag, so that an item the primer does not declare cannot be matched by
        // chance.
        w->localTag[first + i] = 0;
        // Only codec 69 depends on these items: a missing required one is refused, a missing
        // optional one gives a warning.
        if (rec->res.pack.videoCodec != 69) continue;
        const std::int32_t id = MXF_ITEM_FIRST_DYNAMIC + i;
        if (mxfDynamicRequired(id)) {
            MEHF_ERR(id, 0, 0);
            return mxfImpFailItem(w, MEHF_E_DYNAMIC_ITEM, id, nullptr, 0);
        }
        mxfImpSetCode(w, MEHF_W_TEMPLATE_ITEM);
    }
    return static_cast<std::int64_t>(len);
}

// Returns len when the items fill the value exactly; a leftover of 1 to 3 bytes is a length error.
std::int64_t mxfImpLocalItems(const std::uint8_t* v, std::size_t len, std::int32_t kind, MxfPartRec* rec,
                              MxfParseWork* w) {
    std::size_t pos = 0;
    while (pos < len) {
        if (len - pos < 4) {
            MEHF_ERR(kind, pos, len);
            return mxfImpFail(w, MEHF_E_LENGTH);
        }
        const std::uint8_t* tag = v + pos;
        const std::uint16_t t = static_cast<std::uint16_t>(tag[0] << 8 | tag[1]);
        const std::size_t n = static_cast<std::size_t>(v[pos + 2] << 8 | v[pos + 3]);
        // The four header bytes are known to be there, so the subtraction cannot go below zero.
        // With 20 bytes and an item at 8, its value may take up to 8.
        if (n > len - pos - 4) {
            MEHF_ERR(kind, t, n);
            return mxfImpFail(w, MEHF_E_LENGTH);
        }
        const std::int32_t idx = itemIndexOfTag(w, t);
        // Checked before the handler runs, whatever kind of set carries the batch, so a damaged
        // one is never captured.
        if (idx >= 0 && !batchHeaderFits(mxfItemTable()[idx].id, v + pos + 4, n)) {
            MEHF_ERR(mxfItemTable()[idx].id, kind, n);
            return mxfImpFailItem(w, MEHF_E_LENGTH, mxfItemTable()[idx].id, v + pos + 4, n);
        }
        // An unknown tag is no error: a warning is stored and its length is used to step over it.
        if (idx < 0) {
            mxfImpSetCode(w, MEHF_W_UNKNOWN_TAG);
        } else if (handleItem(mxfItemTable()[idx].id, tag, v + pos + 4, n, kind, rec, w) < 0) {
            return -2;
        }
        pos += 4 + n;
    }
    return static_cast<std::int64_t>(len);
}
