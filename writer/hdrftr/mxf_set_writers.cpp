// Header metadata set writers: the value writers the creation templates name, and the rules by
// codec and frame-rate code they follow.
#include "writer/hdrftr/mxf_set_values.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "writer/hdrftr/mehf_diag.h"
#include "writer/hdrftr/mxf_imp_tables.h"
#include "writer/hdrftr/mxf_klv.h"
#include "writer/metalib/mxf_platform.h"
#include "writer/hdrftr/mxf_set_list.h"
#include "writer/hdrftr/mxf_set_writers.h"

namespace mxfset {
namespace {
// Turns one header item at a time into big-endian bytes at the cursor of an MxfItemCtx. Each value
// writer takes the context and one integer argument, picks its value from an imported record, the
// creation inputs or the codec and rate-code rules, and hands it to a small put primitive that
// returns the byte count or -1. Track and sound descriptor counters live in the shared creation
// state, so the writers that reset them must run before those that count up, and those before the
// ones that only read them. The numbers in wPack, wFill and footerPartition describe one file
// layout and have to change together.
constexpr const char* kMehfModule = "src\\mxf_crt_hdrftr";

using Bytes = std::initializer_list<std::uint8_t>;

bool in(std::int32_t v, std::initializer_list<std::int32_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// ---- writing primitives: every one checks the room left before the bound.

std::int32_t putBytes(MxfItemCtx& c, const std::uint8_t* p, std::size_t n) {
    // The cursor test comes first because a cursor past the end would give a negative difference,
    // which turns into a huge room figure once cast to size_t. Nothing is written on failure.
    if (c.value > c.end || static_cast<std::size_t>(c.end - c.value) < n) return -1;
    // The cursor stays where it was: the return value tells the caller how far to advance, which
    // is why putSlotBatch moves it by hand between parts.
    if (n) std::memcpy(c.value, p, n);
    return static_cast<std::int32_t>(n);
}

// Writes the low n bytes of v, highest first, and drops the bits above them. n may be at most 8,
// the size of the local buffer. For example v = 0x0102 with n = 4 gives 00 00 01 02.
std::int32_t putBe(MxfItemCtx& c, std::uint64_t v, int n) {
    std::uint8_t b[8];
    for (int i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
    return putBytes(c, b, static_cast<std::size_t>(n));
}

std::int32_t putList(MxfItemCtx& c, Bytes bytes) { return putBytes(c, bytes.begin(), bytes.size()); }

// Packs both halves into one 64-bit number so that a single room check covers the pair: 25/1
// becomes 00 00 00 19 00 00 00 01.
std::int32_t putRational(MxfItemCtx& c, std::uint32_t n, std::uint32_t d) {
    return putBe(c, (static_cast<std::uint64_t>(n) << 32) | d, 8);
}

// VideoLineMap: a batch of two 32-bit line numbers.
std::int32_t putLineMap(MxfItemCtx& c, std::uint32_t first, std::uint32_t second) {
    // The first eight bytes are the batch header, count 2 and element size 4; the loop fills in
    // the two numbers behind it, 16 bytes in total.
    std::uint8_t v[16] = {0, 0, 0, 2, 0, 0, 0, 4};
    for (int i = 0; i < 4; ++i) {
        v[8 + i] = static_cast<std::uint8_t>(first >> (24 - 8 * i));
        v[12 + i] = static_cast<std::uint8_t>(second >> (24 - 8 * i));
    }
    return putBytes(c, v, sizeof v);
}

// A fixed-length item: the value cut or zero-padded to exactly `width` bytes.
std::int32_t putBounded(MxfItemCtx& c, const std::uint8_t* p, std::size_t len, std::size_t width) {
    // The zeroed buffer supplies the padding on the right, and its 32 bytes also cap the width. A
    // 5-byte value in an 8-byte item gets three zero bytes after it, while a 10-byte value loses
    // its last two.
    std::uint8_t tmp[32] = {};
    width = std::min<std::size_t>(width, sizeof tmp);
    std::memcpy(tmp, p, std::min(len, width));
    return putBytes(c, tmp, width);
}

// ---- creation state

const MxfCreInputs& inp(const MxfItemCtx& c) { return c.cre->in; }
bool sub(const MxfItemCtx& c) { return c.kind == MXF_CRE_SUB; }
bool audio(const MxfItemCtx& c) { return c.kind == MXF_CRE_AUDIO; }
// The sub-stream has its own rate code, so a rule fed from here follows the stream being written
// and not the main video.
std::int32_t fpsOf(const MxfItemCtx& c) { return sub(c) ? inp(c).halfFps : inp(c).fps; }
std::int32_t codecOf(const MxfItemCtx& c) { return inp(c).videoCodec; }
bool isDv(std::int32_t codec) { return codec == 3 || codec == 5; }
bool isD10(std::int32_t codec) { return mxfIn(codec, 6, 8); }
bool avc(std::int32_t codec) { return in(codec, {28, 29, 33, 68}); }
// Groups the codes that rate() maps to 25 or 50 frames per second; many rules below split on this
// test alone.
bool at257(std::int32_t f) { return in(f, {2, 5, 7}); }
bool imported(const MxfItemCtx& c) { return inp(c).umidKind == 1 || inp(c).umidKind == 2; }

// Null means there is no import to copy from: umidKind is neither 1 nor 2, no import info is set,
// or its selection is outside 0 to 2. Callers then fall back to computed values.
const MxfPartRec* record(const MxfItemCtx& c) { return imported(c) ? mxfSelectedRecord(c.imp) : nullptr; }

// Gives each output its own step for putSlot: 0 for the main video, channel + 1 for audio, 9 for
// the sub-stream. Audio channels 0 to 7 therefore take 1 to 8 and stay clear of the sub-stream.
std::uint32_t fileStep(const MxfItemCtx& c) {
    if (audio(c)) return static_cast<std::uint32_t>(c.cre->channel + 1);
    return sub(c) ? 9u : 0u;
}

// Derives a set's identifier from the slot table. The first four bytes are read as a little-endian
// number and raised by 88, the number of slots, times the file step, so one slot yields different
// identifiers in different files. The sum wraps at 32 bits and does not carry into the fifth byte.
// For channel 1 the step is 2 and the number grows by 176.
std::int32_t putSlot(MxfItemCtx& c, std::int32_t slot) {
    if (slot < 0 || slot >= 88) return -1;
    std::uint8_t u[16];
    std::memcpy(u, c.cre->uids[slot], 16);
    std::uint32_t low = 0;
    for (int k = 0; k < 4; ++k) low |= static_cast<std::uint32_t>(u[k]) << (8 * k);
    low += 88u * fileStep(c);
    for (int k = 0; k < 4; ++k) u[k] = static_cast<std::uint8_t>(low >> (8 * k));
    return putBytes(c, u, 16);
}

// Writes a batch of references: count, element size 16, then one identifier per slot. The cursor
// is moved along while the parts are written and put back before returning, because the caller
// expects to advance by the returned size itself. Two slots give 8 + 2 * 16 = 40 bytes.
std::int32_t putSlotBatch(MxfItemCtx& c, std::initializer_list<std::int32_t> slots) {
    std::uint8_t* start = c.value;
    if (putBe(c, slots.size(), 4) < 0) return -1;
    c.value += 4;
    if (putBe(c, 16, 4) < 0) return -1;
    c.value += 4;
    for (std::int32_t s : slots) {
        if (putSlot(c, s) < 0) return -1;
        c.value += 16;
    }
    const std::int32_t n = static_cast<std::int32_t>(c.value - start);
    c.value = start;
    return n;
}

// ---- value rules by codec and frame-rate code

void rate(std::int32_t f, std::uint32_t* n, std::uint32_t* d) {
    // Code pairs such as 2 and 7 share a rate but differ in other rules, for example in
    // heightIndex and lineMap. A code not tested here, 6 included, ends up at 60000/1001.
    if (f == 2 || f == 7) *n = 25, *d = 1;
    else if (f == 3 || f == 8) *n = 30000, *d = 1001;
    else if (f == 4 || f == 9) *n = 24000, *d = 1001;
    else if (f == 5) *n = 50, *d = 1;
    else *n = 60000, *d = 1001;
}

// Gives the whole-number frame base that goes with a rate code. With half set, the double-rate
// codes 5 and 6 drop from 50 and 60 to 25 and 30, while the codes for 25, 30 and 24 keep their
// value.
std::int32_t roundedBase(std::int32_t f, bool half) {
    if (half) {
        if (in(f, {2, 5, 7})) return 25;
        if (in(f, {3, 6, 8})) return 30;
        if (f == 4 || f == 9) return 24;
        return 60;
    }
    if (f == 2 || f == 7) return 25;
    if (f == 3 || f == 8) return 30;
    if (f == 4 || f == 9) return 24;
    return f == 5 ? 50 : 60;
}

// Returns the picture width in pixels, or -1 for a codec without a rule, which wPicture reports as
// an error.
std::int32_t width(std::int32_t codec) {
    if (codec == 3 || mxfIn(codec, 5, 8)) return 720;
    if (mxfIn(codec, 9, 16) || codec == 28) return 1440;
    if (mxfIn(codec, 17, 21) || in(codec, {25, 29, 33})) return 1920;
    if (in(codec, {22, 23, 24, 26, 27, 68})) return 1280;
    return -1;
}

// Returns an index into the three height tables in wPicture, not a height, or -1 when there is no
// rule. The tables and these numbers must stay in step: index 4, for instance, means 544 stored
// lines but 540 sampled ones.
std::int32_t heightIndex(std::int32_t codec, std::int32_t f) {
    if (isDv(codec) || isD10(codec)) {
        if (!mxfIn(f, 2, 9)) return -1;
        if (at257(f)) return isDv(codec) ? 3 : 1;
        if (f == 4 || f == 9) return 4;
        return isDv(codec) ? 2 : 0;
    }
    // These codecs take the half-height entry whatever the rate code is; those in the next group
    // take it only for codes 2 and 3. Codec 17 thus stores 544 lines at code 2 but 1088 at code 7,
    // although both codes run at 25 frames per second.
    if (in(codec, {10, 14, 15, 16, 19, 21})) return 4;
    if (in(codec, {9, 11, 12, 13, 17, 18, 20, 25, 28, 29, 33})) return f == 2 || f == 3 ? 4 : 6;
    if (in(codec, {22, 23, 24, 26, 27, 68})) return 5;
    return -1;
}

// Finds the two line numbers for putLineMap and returns 0, or -1 when codec and rate code have no
// entry. After -1 the outputs must not be used, since one of them may already be set. At rate code
// 2 a DV codec gives 23 and 335, a D10 codec 7 and 320, and the sub-stream beside either of them
// 23 and 336.
std::int32_t lineMap(std::int32_t codec, std::int32_t f, bool substream, std::uint32_t* a, std::uint32_t* b) {
    if (isDv(codec) || isD10(codec)) {
        const std::uint32_t first = isDv(codec) ? 23 : 7;
        *a = substream ? 23 : first;
        if (at257(f)) *b = substream ? 336 : isDv(codec) ? 335 : 320;
        else if (in(f, {3, 6, 8})) *b = substream ? 286 : isDv(codec) ? 285 : 270;
        else return -1;
        return 0;
    }
    if (mxfIn(codec, 9, 21) || in(codec, {25, 28, 29, 33})) {
        // Codes 2 and 3 carry a line number for each of two fields; the other codes have one
        // starting line and leave the second at 0.
        if (f == 2 || f == 3) *a = 21, *b = 584;
        else if (f == 5 || f == 6) *a = 26, *b = 0;
        else if (in(f, {4, 7, 8, 9})) *a = 42, *b = 0;
        else return -1;
        return 0;
    }
    if (in(codec, {22, 23, 24, 26, 27, 68}) && mxfIn(f, 4, 9)) {
        *a = 26, *b = 0;
        return 0;
    }
    return -1;
}

// Yields the label byte that tells the D10 variants apart: 6, 4 and 2 for codecs 6, 7 and 8, one
// less at the 25 and 50 rate codes. Codec 7 at code 2 gives 3. Both pictureCoding and
// mxfCreateEcLabel use it, which keeps the two labels in agreement.
std::uint8_t d10Cc(std::int32_t codec, std::int32_t f) {
    const std::uint8_t cc = codec == 6 ? 6 : codec == 7 ? 4 : 2;
    return static_cast<std::uint8_t>(at257(f) ? cc - 1 : cc);
}

// Builds a 16-byte label in k from a common head and a tail chosen by codec. Returns -1 when no
// rule fits, in which case only the head has been written and k must be discarded.
std::int32_t pictureCoding(std::int32_t codec, std::int32_t f, std::uint8_t* k) {
    const std::uint8_t head[8] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03};
    std::memcpy(k, head, 8);
    // Replaces the version byte of the head and fills bytes 8 to 15. The list must hold exactly
    // eight values: more would run past the label and fewer would leave bytes unset.
    auto tail = [&](std::uint8_t version, Bytes t) {
        k[7] = version;
        std::copy(t.begin(), t.end(), k + 8);
    };
    if (isDv(codec)) {
        tail(0x01, {0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x01, 0x00});
        // Byte 14 is the only one that depends on the rate for DV, so it is patched after the
        // common tail is in place.
        if (at257(f)) k[14] = 0x02;
    } else if (isD10(codec)) {
        tail(0x01, {0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, d10Cc(codec, f)});
    } else if (codec == 9) {
        tail(0x08, {0x04, 0x01, 0x02, 0x02, 0x01, 0x05, 0x03, 0x00});
    } else if (in(codec, {17, 18, 20, 22, 23})) {
        tail(0x03, {0x04, 0x01, 0x02, 0x02, 0x01, 0x04, 0x03, 0x00});
    } else if (mxfIn(codec, 11, 13) || mxfIn(codec, 24, 27)) {
        tail(0x03, {0x04, 0x01, 0x02, 0x02, 0x01, 0x03, 0x03, 0x00});
    } else if (codec == 10) {
        tail(0x03, {0x0E, 0x06, 0x41, 0x02, 0x01, 0x05, 0x03, 0x01});
    } else if (codec == 19 || codec == 21) {
        tail(0x03, {0x0E, 0x06, 0x41, 0x02, 0x01, 0x04, 0x03, 0x01});
    } else if (mxfIn(codec, 14, 16)) {
        tail(0x03, {0x0E, 0x06, 0x41, 0x02, 0x01, 0x03, 0x03, 0x01});
    } else if (avc(codec)) {
        // add is the offset of the last label byte from 0x01, and -1 marks a rate code the codec
        // has no label for. Codec 33 at code 5 gets offset 3 and ends in 0x04; codec 68 at the
        // same code gets 8 and ends in 0x09, and it accepts codes 5 and 6 only.
        std::int32_t add = -1;
        if (codec == 68) add = f == 5 ? 8 : f == 6 ? 7 : -1;
        else if (f == 2) add = 1;
        else if (f == 3) add = 0;
        else if (f == 5 || f == 7) add = 3;
        else if (in(f, {4, 6, 8})) add = 2;
        if (add < 0) return -1;
        tail(0x0A, {0x04, 0x01, 0x02, 0x02, 0x01, 0x32, static_cast<std::uint8_t>(codec == 28 ? 0x21 : 0x31),
                    static_cast<std::uint8_t>(0x01 + add)});
    } else {
        return -1;
    }
    return 0;
}

std::int32_t signalStandard(std::int32_t codec) {
    if (codec == 3 || mxfIn(codec, 5, 8)) return 1;
    if (mxfIn(codec, 9, 21) || in(codec, {25, 28, 29, 33})) return 4;
    if (in(codec, {22, 23, 24, 26, 27, 68})) return 5;
    return 0;
}

// Codecs not listed, the AVC ones and 14 among them, take the closing value of 8750000.
std::uint32_t bitRate(std::int32_t codec) {
    if (codec == 10 || codec == 15) return 12500000;
    if (codec == 11 || codec == 16) return 17500000;
    if (in(codec, {13, 17, 24, 25})) return 35000000;
    if (in(codec, {18, 20, 22, 23})) return 50000000;
    if (in(codec, {9, 12, 19, 21, 26, 27})) return 25000000;
    return 8750000;
}

bool tenBit(std::int32_t codec) { return avc(codec); }

// ---- labels

constexpr std::uint8_t kDataDefs[4][16] = {
    {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00},
    {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00},
    {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00},
    {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x03, 0x00, 0x00, 0x00},
};

constexpr std::uint8_t kOp1a[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                    0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00};
constexpr std::uint8_t kOpSub[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                     0x0E, 0x06, 0x02, 0x01, 0x40, 0x01, 0x09, 0x00};
// Second essence container label of the sub-stream, appended by wEcBatch. The same bytes also
// stand in the fourth row of kLabels, so a change to one calls for a look at the other.
constexpr std::uint8_t kSubLabel2[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03,
                                         0x0D, 0x01, 0x03, 0x01, 0x02, 0x0A, 0x03, 0x00};

// Constant labels an item writes, by Label.
constexpr std::uint8_t kLabels[][16] = {
    {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x7F, 0x01, 0x00},
    {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x0E, 0x06, 0x04, 0x03, 0x02, 0x40, 0x00, 0x00},
    {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x04, 0x01, 0x02, 0x02, 0x01, 0x20, 0x02, 0x04},
    {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x0A, 0x03, 0x00},
    {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x04, 0x04, 0x02, 0x02, 0x02, 0x03, 0x01, 0x01, 0x00},
    {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x04, 0x61, 0x07},
};

// ---- track roles

bool filePackage(std::int32_t role) { return role % 2 == 1; }
// Track roles come in pairs by number, the even one for the material package and the odd one for
// the file package. Halving the role therefore gives the kind of track, which ddOf uses to pick
// the data definition.
bool soundRole(std::int32_t role) { return role == MPS || role == FPS; }
std::int32_t ddOf(std::int32_t role) { return role / 2 == 0 ? 0 : role / 2 == 1 ? 1 : role / 2 == 2 ? 2 : 3; }
// Returns the slot of a track's first set. Tracks lie three slots apart, and file package slots
// are 34 above those of the material package. Sound starts from the picture base, as its counter
// is already 1 for the first sound track: 9 + 3 * 1 = 12 in the material package and 43 + 3 = 46
// in the file package.
std::int32_t roleSlot(const MxfItemCtx& c, std::int32_t role) {
    static const std::int32_t base[8] = {6, 40, 9, 43, 9, 43, 36, 70};
    return base[role] + (soundRole(role) ? 3 * c.cre->soundTrackCounter : 0);
}

}  // namespace

// ---- value writers

std::int32_t wSlot(MxfItemCtx& c, std::int32_t slot) { return putSlot(c, slot); }
std::int32_t wU8(MxfItemCtx& c, std::int32_t v) { return putBe(c, static_cast<std::uint32_t>(v), 1); }
std::int32_t wU16(MxfItemCtx& c, std::int32_t v) { return putBe(c, static_cast<std::uint32_t>(v), 2); }
std::int32_t wU32(MxfItemCtx& c, std::int32_t v) { return putBe(c, static_cast<std::uint32_t>(v), 4); }
// n may be at most 32, the size of the zero block.
std::int32_t wZero(MxfItemCtx& c, std::int32_t n) {
    const std::uint8_t z[32] = {};
    return putBytes(c, z, static_cast<std::size_t>(n));
}
// The index is not range-checked, and it counts rows of kLabels, so the rows must keep the order
// of the Label constants.
std::int32_t wLabel(MxfItemCtx& c, std::int32_t i) { return putBytes(c, kLabels[i], 16); }
// Writes count and element size as one 64-bit number: the upper half, the count, is zero, so a
// size of 16 gives seven zero bytes and then 0x10.
std::int32_t wEmptyBatch(MxfItemCtx& c, std::int32_t size) { return putBe(c, static_cast<std::uint32_t>(size), 8); }

std::int32_t wRate(MxfItemCtx& c, std::int32_t) {
    std::uint32_t n = 0, d = 0;
    rate(fpsOf(c), &n, &d);
    return putRational(c, n, d);
}

std::int32_t wEcLabelItem(MxfItemCtx& c, std::int32_t) {
    std::uint8_t l[16];
    if (!mxfCreateEcLabel(c.kind, codecOf(c), fpsOf(c), l)) return -1;
    return putBytes(c, l, 16);
}

// Writes the batch of essence container labels: one label, 24 bytes, for most kinds, and two, 40
// bytes, for the sub-stream. The first label is the one wEcLabelItem writes, so both items name
// the same container.
std::int32_t wEcBatch(MxfItemCtx& c, std::int32_t) {
    std::uint8_t l[16];
    if (!mxfCreateEcLabel(c.kind, codecOf(c), fpsOf(c), l)) return -1;
    const std::uint32_t n = sub(c) ? 2 : 1;
    std::uint8_t b[8 + 32];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    const std::uint8_t size[4] = {0, 0, 0, 16};
    std::memcpy(b + 4, size, 4);
    std::memcpy(b + 8, l, 16);
    if (sub(c)) std::memcpy(b + 24, kSubLabel2, 16);
    return putBytes(c, b, 8 + 16 * n);
}

std::int32_t wOp(MxfItemCtx& c, std::int32_t) { return putBytes(c, sub(c) ? kOpSub : kOp1a, 16); }

// Dates: 0 Preface LastModifiedDate, 1 Identification ModificationDate, 2/3 material package
// created/modified, 4/5 source package created/modified.
std::int32_t wDate(MxfItemCtx& c, std::int32_t which) {
    const bool created = which == 2 || which == 4;
    // The sub-stream never takes imported dates; it has its own pair in the inputs.
    if (sub(c)) return putBytes(c, created ? inp(c).x.subCreated : inp(c).x.subModified, 8);
    if (const MxfPartRec* r = record(c)) {
        // The order must match the numbering of `which`, since that argument is used as the index.
        const MxfVal<8>* v[6] = {&r->lastModified, &r->modificationDate, &r->mpCreated,
                                 &r->mpModified,   &r->spCreated,        &r->spModified};
        // A date missing from the record is not an error: the package dates from the inputs fill
        // in, creation for 2 and 4, modification for the rest.
        if (v[which]->found) return putBounded(c, v[which]->v, v[which]->len, 8);
    }
    return putBytes(c, created ? inp(c).pkgCreated : inp(c).pkgModified, 8);
}

// Identification texts and ProductUID (item ids 126 to 129).
std::int32_t wIdent(MxfItemCtx& c, std::int32_t id) {
    // Only ProductUID is 16 bytes; imported texts are cut or padded to 8, the size the computed
    // defaults have as well.
    const std::size_t size = id == 129 ? 16 : 8;
    if (const MxfPartRec* r = sub(c) ? nullptr : record(c)) {
        const std::uint8_t* v = nullptr;
        std::size_t len = 0;
        if (id == 126) v = r->company.v, len = r->company.found ? r->company.len : 0;
        if (id == 127) v = r->product.v, len = r->product.found ? r->product.len : 0;
        if (id == 128) v = r->version.v, len = r->version.found ? r->version.len : 0;
        if (id == 129) v = r->productUid.v, len = r->productUid.found ? r->productUid.len : 0;
        // A text that was not found and one that was found empty both have length 0 here and go on
        // to the computed default.
        if (len > 0) return putBounded(c, v, len, size);
    }
    // Four characters as two-byte big-endian units, which fill the 8-byte item exactly.
    if (id == 126) return putList(c, {0, 'V', 0, 'e', 0, 'l', 0, 'k'});
    std::int32_t device = 0, version = 0;
    std::uint8_t first[8] = {}, second[8] = {};
    // A failed query is reported but does not stop the item: writing goes on with what the
    // variables hold, which start out as zeros.
    if (mxfGetPlatformInfo(&device, &version, first, second) != 0) MEHF_ERR(id, 0, 0);
    if (id == 127) return putBytes(c, first, 8);
    if (id == 128) return putBytes(c, second, 8);
    std::uint8_t u[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03,
                          0x0E, 0x06, 0x01, 0x20, 0x02, 0x00, 0x00, 0x00};
    if (device != 0) {
        u[14] = static_cast<std::uint8_t>(version >> 8);
        u[15] = static_cast<std::uint8_t>(version);
    } else {
        u[12] = 0x01;
        u[2] = static_cast<std::uint8_t>(version >> 8);
        u[3] = static_cast<std::uint8_t>(version);
    }
    return putBytes(c, u, 16);
}

namespace {
// Picks the 32-byte identifier of the file being written. Audio files have one per channel, so the
// channel must be set before this is called.
const std::uint8_t* ownUmid(const MxfItemCtx& c) {
    if (audio(c)) return inp(c).x.audioUmid[c.cre->channel];
    return sub(c) ? inp(c).x.subUmid : inp(c).x.videoUmid;
}
// Same choice as ownUmid but from the creation state. wFpUmid and wSourcePackageId both read it,
// so the material package's source reference equals the file package's own identifier.
const std::uint8_t* filePackageUmid(const MxfItemCtx& c) {
    if (audio(c)) return c.cre->audioFp[c.cre->channel];
    return sub(c) ? c.cre->subFp : c.cre->videoFp;
}
}  // namespace
std::int32_t wOwnUmid(MxfItemCtx& c, std::int32_t) { return putBytes(c, ownUmid(c), 32); }
std::int32_t wFpUmid(MxfItemCtx& c, std::int32_t) { return putBytes(c, filePackageUmid(c), 32); }
// v carries two numbers, the sub-stream's above the low byte and the other kinds' in the low byte:
// 0x0302 writes 3 for the sub-stream and 2 otherwise.
std::int32_t wSubOr(MxfItemCtx& c, std::int32_t v) { return putBe(c, static_cast<std::uint32_t>(sub(c) ? v >> 8 : v & 0xFF), 4); }

std::int32_t wPackages(MxfItemCtx& c, std::int32_t) { return putSlotBatch(c, {5, 39}); }
std::int32_t wOneRef(MxfItemCtx& c, std::int32_t slot) { return putSlotBatch(c, {slot}); }

// Writes a package's track references and resets both track counters, so it must run before the
// track sets of that package. The slots listed are those roleSlot arrives at later, when wTrackUid
// counts the tracks up; a mismatch would leave references pointing at sets that do not exist.
std::int32_t wTracks(MxfItemCtx& c, std::int32_t fp) {
    c.cre->trackCounter = 0;
    c.cre->soundTrackCounter = 0;
    // File package sets sit 34 slots above their material package counterparts, so timecode goes
    // from 6 to 40 and DV data from 36 to 70.
    const std::int32_t o = fp ? 34 : 0;
    switch (c.kind) {
        case MXF_CRE_DV: return putSlotBatch(c, {6 + o, 9 + o, fp ? 70 : 36});
        case MXF_CRE_AUDIO: return putSlotBatch(c, {6 + o, 12 + o});
        // Timecode, picture and four sound tracks. The sound slots 12, 15, 18 and 21 match a sound
        // counter running from 1 to 4.
        case MXF_CRE_SUB: return putSlotBatch(c, {6 + o, 9 + o, 12 + o, 15 + o, 18 + o, 21 + o});
        default: return putSlotBatch(c, {6 + o, 9 + o});
    }
}

std::int32_t wDescriptorRef(MxfItemCtx& c, std::int32_t) {
    if (c.kind == MXF_CRE_DV || sub(c)) return putSlot(c, 73);
    return putSlot(c, audio(c) ? 76 : 74);
}

// Starts a track: the counters go up before the slot is computed, because roleSlot needs the new
// sound number. It must run once per track and ahead of the track's other items, which read the
// counters without changing them.
std::int32_t wTrackUid(MxfItemCtx& c, std::int32_t role) {
    if (soundRole(role)) ++c.cre->soundTrackCounter;
    ++c.cre->trackCounter;
    return putSlot(c, roleSlot(c, role));
}
// arg packs the role times 4 plus an offset from the track's first slot. For example 13 means role
// 3, offset 1, and gives slot 43 + 1 = 44. For sound roles the result depends on the current
// counter, so it belongs to the track last started by wTrackUid.
std::int32_t wRoleSlot(MxfItemCtx& c, std::int32_t arg) { return putSlot(c, roleSlot(c, arg / 4) + arg % 4); }
std::int32_t wRoleRef(MxfItemCtx& c, std::int32_t arg) { return putSlotBatch(c, {roleSlot(c, arg / 4) + arg % 4}); }
std::int32_t wTrackId(MxfItemCtx& c, std::int32_t) { return putBe(c, static_cast<std::uint32_t>(c.cre->trackCounter), 4); }

// Material package tracks and the file package's timecode track have number 0; the others get four
// bytes chosen by role and kind.
std::int32_t wTrackNumber(MxfItemCtx& c, std::int32_t role) {
    if (!filePackage(role) || role == FPT) return putBe(c, 0, 4);
    if (role == FPS) {
        // Numbers the sub-stream's sound tracks from 0. Timecode and picture are tracks 1 and 2,
        // so the first sound track has counter 3 and the fourth, with counter 6, ends in 3.
        if (sub(c)) return putList(c, {0x16, 0x04, 0x0A, static_cast<std::uint8_t>(c.cre->trackCounter - 3)});
        return putList(c, {0x16, 0x01, 0x04, 0x00});
    }
    if (role == FPD) return putList(c, {0x17, 0x01, 0x40, 0x00});
    switch (c.kind) {
        case MXF_CRE_D10: return putList(c, {0x05, 0x01, 0x01, 0x00});
        case MXF_CRE_DV: return putList(c, {0x15, 0x01, 0x40, 0x00});
        case MXF_CRE_SUB: return putList(c, {0x15, 0x01, 0x07, 0x00});
        default: return putList(c, {0x15, 0x01, 0x05, 0x00});
    }
}

// Only file package tracks carry an origin; on the material side it is 0.
std::int32_t wOrigin(MxfItemCtx& c, std::int32_t role) {
    if (!filePackage(role)) return putBe(c, 0, 8);
    return putBe(c, static_cast<std::uint64_t>(sub(c) ? inp(c).halfOrigin : inp(c).origin), 8);
}
std::int32_t wDataDef(MxfItemCtx& c, std::int32_t role) { return putBytes(c, kDataDefs[ddOf(role)], 16); }
std::int32_t wDuration(MxfItemCtx& c, std::int32_t) {
    return putBe(c, static_cast<std::uint64_t>(sub(c) ? inp(c).halfDuration : inp(c).duration), 8);
}
std::int32_t wTcDuration(MxfItemCtx& c, std::int32_t) {
    return putBe(c, static_cast<std::uint64_t>(sub(c) ? inp(c).x.subTcDuration : inp(c).x.tcDuration), 8);
}
// Since fpsOf already gives the sub-stream's own rate code, passing half as well only matters when
// that code is 5 or 6.
std::int32_t wRoundedBase(MxfItemCtx& c, std::int32_t) {
    return putBe(c, static_cast<std::uint32_t>(roundedBase(fpsOf(c), sub(c))), 2);
}

namespace {
// Timecode is taken over from an import only when the record's formatKind is 2; otherwise null
// sends the callers to the inputs.
const MxfPartRec* timecodeRecord(const MxfItemCtx& c) {
    const MxfPartRec* r = record(c);
    return r && r->res.meta.formatKind == 2 ? r : nullptr;
}
}  // namespace
std::int32_t wStartTimecode(MxfItemCtx& c, std::int32_t) {
    if (!sub(c))
        if (const MxfPartRec* r = timecodeRecord(c); r && r->startTimecode.found)
            return putBounded(c, r->startTimecode.v, r->startTimecode.len, 8);
    return putBe(c, static_cast<std::uint64_t>(sub(c) ? inp(c).x.subStartTimecode : inp(c).x.startTimecode), 8);
}
std::int32_t wDropFrame(MxfItemCtx& c, std::int32_t) {
    if (!sub(c))
        if (const MxfPartRec* r = timecodeRecord(c); r && r->dropFrame.found) return putBounded(c, r->dropFrame.v, 1, 1);
    return putBe(c, static_cast<std::uint32_t>(sub(c) ? inp(c).x.subDropFrame : inp(c).x.dropFrame) & 0xFF, 1);
}

// A file package is the end of the source chain, which MXF marks with an all-zero package
// identifier; the material package points to the file package instead.
std::int32_t wSourcePackageId(MxfItemCtx& c, std::int32_t role) {
    if (filePackage(role)) return wZero(c, 32);
    return putBytes(c, filePackageUmid(c), 32);
}
std::int32_t wSourceTrackId(MxfItemCtx& c, std::int32_t role) {
    if (filePackage(role)) return putBe(c, 0, 4);
    // Both packages list their tracks in the same order, so a material sound track refers to the
    // file package track with its own number. Picture is always track 2 and DV data track 3, as
    // laid out in wTracks.
    if (role == MPS) return putBe(c, static_cast<std::uint32_t>(c.cre->trackCounter), 4);
    return putBe(c, role == MPD ? 3 : 2, 4);
}

// Picture descriptor items (import item ids); the source's stored value first.
std::int32_t wPicture(MxfItemCtx& c, std::int32_t id) {
    if (const MxfPartRec* r = record(c)) {
        const std::int32_t idx = mxfPicItemIndex(id);
        if (idx >= 0 && r->pic.item[idx].found) {
            const MxfCap<18>& cap = r->pic.item[idx];
            // The stored length is a two-byte big-endian field from the source, so it is limited
            // first to the item's width and then to the capture buffer. Unlike putBounded, a
            // shorter value is written at its own length without padding.
            const std::size_t len = std::min<std::size_t>(mxfBe(cap.len, 2), static_cast<std::size_t>(mxfPicItemWidth(idx)));
            return putBytes(c, cap.v, std::min<std::size_t>(len, sizeof cap.v));
        }
    }
    const std::int32_t codec = codecOf(c), f = fpsOf(c);
    const std::int32_t aspect = inp(c).aspect;
    // Reports the item together with the codec and rate code that had no rule, then gives the -1
    // that makes the item fail.
    auto fail = [&] {
        MEHF_ERR(id, codec, f);
        return -1;
    };
    // Stored, sampled and display heights, indexed by heightIndex. All three need seven entries,
    // as the index runs from 0 to 6.
    static const std::int32_t stored[7] = {256, 304, 240, 288, 544, 720, 1088};
    static const std::int32_t sampled[7] = {256, 304, 240, 288, 540, 720, 1080};
    static const std::int32_t display[7] = {243, 288, 240, 288, 540, 720, 1080};
    switch (id) {
        case 163: return wRate(c, 0);
        case 165: return putBe(c, static_cast<std::uint32_t>(signalStandard(codec)), 1);
        case 166: return putBe(c, f == 2 || f == 3 ? 1 : 0, 1);
        case 167: case 170: case 175: {
            const std::int32_t w = width(codec);
            return w < 0 ? fail() : putBe(c, static_cast<std::uint32_t>(w), 4);
        }
        case 168: case 171: case 174: {
            const std::int32_t h = heightIndex(codec, f);
            if (h < 0) return fail();
            const std::int32_t* t = id == 168 ? stored : id == 171 ? sampled : display;
            return putBe(c, static_cast<std::uint32_t>(t[h]), 4);
        }
        case 169: case 172: case 173: case 176: case 178: case 182: case 183: case 184: return putBe(c, 0, 4);
        // For D10 this is the gap between the stored and display heights above: 304 - 288 = 16 at
        // the 25 and 50 codes and 256 - 243 = 13 at the 30 and 60 ones.
        case 177: return putBe(c, isD10(codec) ? (at257(f) ? 16 : f == 4 || f == 9 ? 0 : 13) : 0, 4);
        case 179:
            if (aspect == 2) return putRational(c, 4, 3);
            if (aspect == 3) return putRational(c, 16, 9);
            return putRational(c, 0, 0);
        case 180: {
            std::uint32_t a = 0, b = 0;
            if (lineMap(codec, f, false, &a, &b) < 0) return fail();
            return putLineMap(c, a, b);
        }
        case 181: {
            std::uint8_t tt = 2;
            // Only DV and D10 vary this byte with the rate code; the other codecs keep the 2 set
            // above.
            if (isDv(codec) || isD10(codec)) tt = !mxfIn(f, 2, 9) ? 0 : at257(f) ? 1 : f == 4 || f == 9 ? 4 : 2;
            return putList(c, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, tt, 0, 0});
        }
        case 185: return putBe(c, 1, 1);
        case 186: {
            std::uint8_t k[16];
            return pictureCoding(codec, f, k) < 0 ? fail() : putBytes(c, k, 16);
        }
        case 187: return putBe(c, tenBit(codec) ? 10 : 8, 4);
        case 188: return putBe(c, c.kind == MXF_CRE_DV && !at257(f) ? 4 : 2, 4);
        case 189: {
            std::uint32_t v = 1;
            if (mxfIn(codec, 9, 16) || mxfIn(codec, 24, 28)) v = 2;
            else if (isDv(codec)) v = at257(f) ? 2 : 1;
            return putBe(c, v, 4);
        }
        case 190: {
            std::uint32_t v = 0;
            if (mxfIn(codec, 9, 16) || mxfIn(codec, 24, 28)) v = 0xFF;
            else if (isDv(codec)) v = f == 2 ? 0xFF : 0;
            return putBe(c, v, 1);
        }
        case 191: return putBe(c, 0, 1);
        case 192: return putBe(c, 0, 2);
        // The 10-bit levels in this and the neighbouring items are the 8-bit ones scaled by four:
        // 16 becomes 64 and 235 becomes 940. The range counts both ends, so 225 turns into 224 * 4
        // + 1 = 897.
        case 193: return putBe(c, tenBit(codec) ? 64 : 16, 4);
        case 194: return putBe(c, tenBit(codec) ? 940 : 235, 4);
        case 195: return putBe(c, tenBit(codec) ? 897 : 225, 4);
        case 211: case 212: case 214: case 216: return putBe(c, 0, 1);
        case 213: return putBe(c, f == 2 || f == 3 ? 2 : 1, 1);
        case 215: return putBe(c, static_cast<std::uint32_t>(inp(c).x.closedGop) & 0xFF, 1);
        case 217: return putBe(c, f == 3 || f == 8 ? 15 : 12, 2);
        case 218: return putBe(c, 2, 2);
        case 219: return putBe(c, bitRate(codec), 4);
        case 220: return putBe(c, codec == 9 || codec == 10 ? 0x46 : mxfIn(codec, 17, 23) ? 0x82 : 0x44, 1);
        default: return fail();
    }
}

namespace {
// Reads the format code of the current channel; codes 3 and 5 are the 24-bit ones and every other
// code counts as 16-bit.
std::int32_t audioFormat(const MxfItemCtx& c) { return inp(c).x.audioFormat[c.cre->channel]; }
bool bits24(std::int32_t f) { return f == 3 || f == 5; }
}  // namespace

// AES3 descriptor items of the file's channel; the source's stored value first.
std::int32_t wAes(MxfItemCtx& c, std::int32_t id) {
    if (const MxfPartRec* r = record(c)) {
        const std::int32_t idx = mxfSoundItemIndex(id, true);
        const std::int32_t ch = c.cre->channel;
        // The channel is checked here because it indexes the imported items directly.
        if (idx >= 0 && ch >= 0 && ch < kMxfChannels && r->aes.item[ch][idx].found) {
            const MxfCap<32>& cap = r->aes.item[ch][idx];
            // The imported channel status batch is used only if the first byte after its 8-byte
            // header is 0x85 or 0x87. With another value the batch is built from the audio format
            // below.
            if (id != 205 || cap.v[8] == 0x85 || cap.v[8] == 0x87) {
                const std::size_t len = std::min<std::size_t>(mxfBe(cap.len, 2), static_cast<std::size_t>(mxfSoundItemWidth(idx, true)));
                return putBytes(c, cap.v, std::min<std::size_t>(len, sizeof cap.v));
            }
        }
    }
    const std::int32_t f = audioFormat(c);
    switch (id) {
        case 163: return wRate(c, 0);
        case 196: return putRational(c, 48000, 1);
        case 197: return putBe(c, 1, 1);
        case 198: return putBe(c, 0, 1);
        case 200: return putBe(c, bits24(f) ? 24 : 16, 4);
        case 202: return putBe(c, bits24(f) ? 3 : 2, 2);
        // Bytes per second for one channel: 48000 samples times the 3 or 2 bytes of item 202,
        // hence 144000 or 96000.
        case 203: return putBe(c, bits24(f) ? 144000 : 96000, 4);
        case 204: return putBytes(c, kMxfDefaultChannelMode, sizeof kMxfDefaultChannelMode);
        case 205: {
            // Default channel status exists only for formats 2 to 5, so another code fails this
            // item, though items 200 to 203 would treat it as 16-bit.
            if (!mxfIn(f, 2, 5)) {
                MEHF_ERR(id, f, c.cre->channel);
                return -1;
            }
            std::uint8_t b[kMxfChannelStatusBatchSize];
            mxfDefaultChannelStatus(f, b);
            return putBytes(c, b, sizeof b);
        }
        default: return -1;
    }
}

// Counts up first, so after the reset in wSubDescriptors the four sound descriptors land in slots
// 78 to 81, the very ones referenced there. Run it once per descriptor, before wSoundDescLink.
std::int32_t wSoundDescUid(MxfItemCtx& c, std::int32_t) {
    ++c.cre->soundDescCounter;
    return putSlot(c, 77 + c.cre->soundDescCounter);
}
std::int32_t wSoundDescLink(MxfItemCtx& c, std::int32_t) {
    // Links the descriptor to its track: the sub-stream's sound tracks have IDs 3 to 6 after
    // timecode and picture, so counter 1 gives 3.
    return putBe(c, static_cast<std::uint32_t>(c.cre->soundDescCounter + 2), 4);
}
std::int32_t wSubDescriptors(MxfItemCtx& c, std::int32_t) {
    if (!sub(c)) return putSlotBatch(c, {74, 86});
    // The reset belongs with the list of references, because the descriptor sets that follow start
    // counting from here.
    c.cre->soundDescCounter = 0;
    return putSlotBatch(c, {75, 78, 79, 80, 81});
}
std::int32_t wMultiEc(MxfItemCtx& c, std::int32_t) { return sub(c) ? wLabel(c, L_MULTI_SUB) : wEcLabelItem(c, 0); }

std::int32_t wSubHeight(MxfItemCtx& c, std::int32_t) { return putBe(c, at257(fpsOf(c)) ? 288 : 240, 4); }
std::int32_t wSubAspect(MxfItemCtx& c, std::int32_t) {
    const std::int32_t a = inp(c).x.subAspect;
    return a == 2 ? putRational(c, 4, 3) : a == 3 ? putRational(c, 16, 9) : putRational(c, 0, 0);
}
std::int32_t wSubLineMap(MxfItemCtx& c, std::int32_t) {
    std::uint32_t a = 0, b = 0;
    if (lineMap(codecOf(c), fpsOf(c), true, &a, &b) < 0) {
        MEHF_ERR(180, codecOf(c), fpsOf(c));
        return -1;
    }
    return putLineMap(c, a, b);
}
// Copies one of six fixed 18-byte rows, chosen by aspect and rate code. The table has to keep its
// layout of row pairs, with aspect 3 second in each pair.
std::int32_t wSubPrivate(MxfItemCtx& c, std::int32_t) {
    static const std::uint8_t v[6][18] = {
        {0, 0, 1, 4, 0, 0, 1, 0x20, 5, 0x0C, 0x5D, 0x4C, 0x28, 0x58, 0x20, 0xF0, 0xA3, 0x1F},
        {0, 0, 1, 4, 0, 0, 1, 0x20, 5, 0x14, 0x5D, 0x4C, 0x28, 0x58, 0x20, 0xF0, 0xA3, 0x1F},
        {0, 0, 1, 4, 0, 0, 1, 0x20, 5, 0x08, 0x40, 0x06, 0x68, 0x58, 0x21, 0x20, 0xA3, 0x1F},
        {0, 0, 1, 4, 0, 0, 1, 0x20, 5, 0x10, 0x40, 0x06, 0x68, 0x58, 0x21, 0x20, 0xA3, 0x1F},
        {},
        {0, 0, 1, 4, 0, 0, 1, 0x20, 5, 0x14, 0x57, 0x70, 0x28, 0x58, 0x20, 0xF0, 0xA3, 0x1F},
    };
    const std::int32_t f = fpsOf(c);
    // The rate group gives 0, 2 or 4 and aspect 3 adds one: code 2 with aspect 3 selects row 2 + 1
    // = 3.
    std::int32_t r = (inp(c).x.subAspect == 3 ? 1 : 0) + (at257(f) ? 2 : f == 4 || f == 9 ? 4 : 0);
    if (r > 5) r = 5;
    return putBytes(c, v[r], 18);
}

// Both values equal the frame rate divided by a two-second frame count: 25 / 50 = 1/2, and
// 30000/1001 / 60 = 500/1001.
std::int32_t wIndexRate(MxfItemCtx& c, std::int32_t) {
    return at257(fpsOf(c)) ? putRational(c, 1, 2) : putRational(c, 500, 1001);
}
std::int32_t wDeltas(MxfItemCtx& c, std::int32_t) {
    static const std::uint32_t delta[6] = {0, 9192, 393216, 425984, 458752, 491520};
    // The header announces six entries of six bytes, so 8 + 6 * 6 = 44 bytes in all.
    std::uint8_t b[44] = {0, 0, 0, 6, 0, 0, 0, 6};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k) b[8 + 6 * i + 2 + k] = static_cast<std::uint8_t>(delta[i] >> (24 - 8 * k));
    return putBytes(c, b, 44);
}

// ---- partition pack, fill and primer

namespace {
bool footerPack(const MxfItemCtx& c) { return c.setId == 3; }

// The footer's position is the essence size plus what lies before the essence: 65536 bytes, or
// 65528 in the sub-stream file. These are the boundaries the fill items in wFill aim for.
std::uint64_t footerPartition(const MxfItemCtx& c) {
    if (audio(c)) return static_cast<std::uint64_t>(inp(c).x.audioEssenceSize[c.cre->channel]) + 65536;
    if (sub(c)) return static_cast<std::uint64_t>(inp(c).x.subEssenceSize) + 65528;
    return static_cast<std::uint64_t>(inp(c).x.videoEssenceSize) + 65536;
}
}  // namespace

// Writes the partition pack items, which differ between header and footer packs. The footer's own
// position and the footer reference come from the same function, so the two packs of a file agree.
std::int32_t wPack(MxfItemCtx& c, std::int32_t id) {
    const bool footer = footerPack(c);
    const bool video = !audio(c) && !sub(c);
    switch (id) {
        case 102: return putBe(c, 1, 2);
        case 103: return putBe(c, 2, 2);
        case 104: return putBe(c, video ? 512 : 0, 4);
        case 105: return putBe(c, footer ? footerPartition(c) : 0, 8);
        case 106: return putBe(c, 0, 8);
        case 107: return putBe(c, footerPartition(c), 8);
        // The counts fill the space ahead of the essence. Video: 512 + 65024 = 65536. Audio: 512 +
        // 65000 = 65512, which leaves the 24 bytes F_AUDIO spares. For the sub-stream, 504 + 7168
        // and the 57856 of item 109 make 65528.
        case 108: return putBe(c, footer ? 0 : video ? 65024 : audio(c) ? 65000 : 7168, 8);
        case 109: return putBe(c, !footer && sub(c) ? 57856 : 0, 8);
        case 110: return putBe(c, !footer && sub(c) ? 1 : 0, 4);
        case 111: return putBe(c, 0, 8);
        case 112: return putBe(c, footer ? 0 : sub(c) ? 2 : 1, 4);
        case 113: return wOp(c, 0);
        case 114: return wEcBatch(c, 0);
        default: return -1;
    }
}

// Writes zeros up to the next boundary, measured from fillBase to the start of the fill's value.
// The kind decides the boundary and whether it is shifted.
std::int32_t wFill(MxfItemCtx& c, std::int32_t kind) {
    const std::uint64_t off = static_cast<std::uint64_t>(c.value - c.fillBase);
    std::uint64_t block = 65536, len = 0;
    switch (kind) {
        case F_PACK:
            block = 512;
            // The sub-stream's pack ends 8 bytes short of a 512 boundary. At offset 100 the fill
            // is 404 bytes, ending at 504; for the other kinds it is 412, ending at 512.
            len = (sub(c) ? 504 + 512 - off % 512 : 512 - off % 512) % 512;
            break;
        case F_64K: len = (65536 - off % 65536) % 65536; break;
        // Stops 24 bytes before a 64 KiB boundary: at offset 65000 the fill is 512 bytes and ends
        // at 65512.
        case F_AUDIO: len = (65536 - (off + 24) % 65536) % 65536; break;
        case F_512_SUB:
            block = 512;
            len = (504 + 512 - off % 512) % 512;
            break;
        // Ends at 65528 within a 64 KiB block, the sub-stream's essence start in footerPartition.
        // Offset 65000 needs 528 bytes. Adding 65536 before the subtraction keeps the unsigned
        // result from wrapping when the offset is already past 65528.
        default: len = (65528 + 65536 - off % 65536) % 65536; break;
    }
    // A fill item is never empty: when the offset already sits on the boundary, a whole further
    // block is written, which keeps the alignment.
    if (len == 0) len = block;
    if (c.value > c.end || static_cast<std::uint64_t>(c.end - c.value) < len) return -1;
    std::memset(c.value, 0, static_cast<std::size_t>(len));
    return static_cast<std::int32_t>(len);
}

// Writes the primer as a batch of 18-byte entries, a two-byte tag followed by its 16-byte label.
// Three tags take 8 + 3 * 18 = 62 bytes.
std::int32_t wPrimer(MxfItemCtx& c, std::int32_t) {
    const std::vector<std::uint16_t>& tags = mxfPrimerTags(c.kind);
    const std::size_t n = 8 + 18 * tags.size();
    // Room for the whole batch is checked once here, because the loop below writes straight to the
    // buffer without putBytes.
    if (c.value > c.end || static_cast<std::size_t>(c.end - c.value) < n) return -1;
    std::uint8_t* p = c.value;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(tags.size() >> (24 - 8 * i));
    p[4] = p[5] = p[6] = 0;
    p[7] = 18;
    p += 8;
    for (std::uint16_t t : tags) {
        p[0] = static_cast<std::uint8_t>(t >> 8);
        p[1] = static_cast<std::uint8_t>(t);
        // A tag without a label fails the whole item. Part of the batch is in the buffer by then,
        // so those bytes must not be counted as output.
        if (!mxfTagUl(t, p + 2)) return -1;
        p += 18;
    }
    return static_cast<std::int32_t>(n);
}

// The sub-stream's sound descriptors: 8 kHz.
std::int32_t wSubSoundRate(MxfItemCtx& c, std::int32_t) { return putRational(c, 8000, 1); }

}  // namespace mxfset

// The result points into imp and is valid only as long as imp is. A null imp or a selection other
// than 0, 1 or 2 gives null, which the writers read as having nothing imported.
const MxfPartRec* mxfSelectedRecord(const MxfImpModInfo* imp) {
    if (!imp) return nullptr;
    switch (imp->selected) {
        case 0: return &imp->header;
        case 1: return &imp->footer;
        case 2: return &imp->general;
        default: return nullptr;
    }
}

// Builds the essence container label for a file kind; codec matters only for D10, and the rate
// code only for D10 and DV. l must have room for 16 bytes. On false only the first eight have been
// written, so the label must not be used.
bool mxfCreateEcLabel(std::int32_t kind, std::int32_t codec, std::int32_t fps, std::uint8_t* l) {
    using namespace mxfset;
    const std::uint8_t head[8] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02};
    std::memcpy(l, head, 8);
    // Like the helper in pictureCoding, it expects exactly eight tail bytes.
    auto tail = [&](std::uint8_t version, Bytes t) {
        l[7] = version;
        std::copy(t.begin(), t.end(), l + 8);
    };
    switch (kind) {
        case MXF_CRE_D10: tail(0x02, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, d10Cc(codec, fps), 0x7F}); return true;
        case MXF_CRE_DV:
            tail(0x03, {0x0E, 0x06, 0x03, 0x01, 0x02, 0x40, static_cast<std::uint8_t>(at257(fps) ? 2 : 1), 0x01});
            return true;
        case MXF_CRE_MPEG2: tail(0x02, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01}); return true;
        case MXF_CRE_AUDIO: tail(0x01, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x04, 0x00}); return true;
        case MXF_CRE_AVC: tail(0x0A, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x01}); return true;
        // The sub-stream's label is a complete row, so it overwrites the head written above as
        // well.
        case MXF_CRE_SUB: std::memcpy(l, kLabels[L_SUB_PICTURE_EC], 16); return true;
        default: return false;
    }
}
