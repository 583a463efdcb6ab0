/*
 * Holds one edit unit between the splitter that fills it and the engine that pulls it, and turns
 * the parsed header into the clip's master metadata. The setters store an element and flag it as
 * arrived; once the splitter has called setReady, nextEditUnit hands the unit over and clears the
 * flags, while the buffers stay readable until they are replaced. The channel count must be set
 * before sound is stored, since each sound call checks against it. Side data takes a path of its
 * own, through a list guarded by a lock.
 */
#include "writer/recording/rec_edit_unit_source.h"

#include <algorithm>
#include <cstring>
#include "writer/base/NorlWriterException.h"
#include "writer/hdrftr/mehf_info.h"
#include "writer/hdrftr/mxf_imp_tables.h"

namespace NorlWriter {

namespace {

// Reads n bytes, most significant first: 00 00 07 80 gives 1920. With n above 4 the leading bytes
// would be shifted out.
std::uint32_t be(const std::uint8_t* v, int n) {
    std::uint32_t x = 0;
    for (int i = 0; i < n; ++i) x = (x << 8) | v[i];
    return x;
}

// Null both for an id that has no slot and for an item the header did not carry, so callers need a
// single test.
const MxfCap<18>* pictureItem(const MxfPartRec& rec, std::int32_t id) {
    const std::int32_t idx = mxfPicItemIndex(id);
    if (idx < 0 || !rec.pic.item[idx].found) return nullptr;
    return &rec.pic.item[idx];
}

// Entry selects the sound descriptor and is not range-checked here; callers must keep it within
// the record's array.
const MxfCap<32>* aesItem(const MxfPartRec& rec, int entry, std::int32_t id) {
    const std::int32_t idx = mxfSoundItemIndex(id, true);
    if (idx < 0 || !rec.aes.item[entry][idx].found) return nullptr;
    return &rec.aes.item[entry][idx];
}

// Byte 7 is compared apart from the prefix because the accepted version differs between labels.
// Bytes outside the prefix, the version and the tail are not looked at: a tail of 8 at offset 8
// covers the whole label, while avcType passes 6 and judges the last two bytes itself.
bool labelIs(const std::uint8_t* label, std::uint8_t version, const std::uint8_t* tail, int tailAt, int tailLen) {
    static const std::uint8_t head[7] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01};
    return std::memcmp(label, head, 7) == 0 && label[7] == version && std::memcmp(label + tailAt, tail, tailLen) == 0;
}

// Container family of a label: 1 to 5 a type of its own, 100 MPEG-2, 200 AVC, 0 none.
int containerFamily(const std::uint8_t* c) {
    // Must match bytes 8 to 11; the four bytes after them pick the family, together with the
    // version in byte 7.
    static const std::uint8_t gc[4] = {0x0D, 0x01, 0x03, 0x01};
    if (std::memcmp(c, "\x06\x0E\x2B\x34\x04\x01\x01", 7) != 0 || std::memcmp(c + 8, gc, 4) != 0) return 0;
    const std::uint8_t v = c[7];
    const std::uint8_t* t = c + 12;
    auto is = [t](std::uint8_t a, std::uint8_t b, std::uint8_t d, std::uint8_t e) {
        return t[0] == a && t[1] == b && t[2] == d && t[3] == e;
    };
    if (v == 0x01) {
        if (is(2, 2, 1, 1)) return 1;
        if (is(2, 2, 2, 1)) return 2;
        if (is(2, 1, 6, 1) || is(2, 1, 5, 1)) return 3;
        if (is(2, 1, 4, 1) || is(2, 1, 3, 1)) return 4;
        if (is(2, 1, 2, 1) || is(2, 1, 1, 1)) return 5;
    }
    // Reached with version 1 too, when none of the five types above matched.
    if ((v == 0x01 || v == 0x02) && is(2, 4, 0x60, 1)) return 100;
    if (v == 0x0A && is(2, 0x10, 0x60, 1)) return 200;
    return 0;
}

// Type 0 means that nothing matched; half ends up as the half vertical resolution flag of the
// master metadata.
struct TypeChoice {
    int type = 0;
    bool half = false;
};

// The label alone settles some types; others also need the rate or the width. Under pHl, rate
// 35000000 gives 10 at width 1440, 21 at 1280 and 22 at 1920, and any other width gives type 0. A
// missing header item arrives as 0 and so matches none of these cases.
TypeChoice mpegType(const std::uint8_t* p, std::uint32_t rate, std::uint32_t width) {
    static const std::uint8_t p6[8] = {0x04, 0x01, 0x02, 0x02, 0x01, 0x05, 0x03, 0x00};
    static const std::uint8_t p7[8] = {0x0E, 0x06, 0x41, 0x02, 0x01, 0x05, 0x03, 0x01};
    static const std::uint8_t pHl[8] = {0x04, 0x01, 0x02, 0x02, 0x01, 0x03, 0x03, 0x00};
    static const std::uint8_t pHalf3[8] = {0x0E, 0x06, 0x41, 0x02, 0x01, 0x03, 0x03, 0x01};
    static const std::uint8_t p18[8] = {0x0E, 0x06, 0x41, 0x02, 0x01, 0x04, 0x03, 0x01};
    static const std::uint8_t p422[8] = {0x04, 0x01, 0x02, 0x02, 0x01, 0x04, 0x03, 0x00};
    if (labelIs(p, 0x08, p6, 8, 8)) return {6, false};
    if (labelIs(p, 0x03, p7, 8, 8)) return {7, true};
    if (labelIs(p, 0x03, pHl, 8, 8)) {
        if (rate == 17500000) return {8, false};
        if (rate == 25000000 && width == 1440) return {9, false};
        if (rate == 25000000 && width == 1280) return {24, false};
        if (rate == 35000000 && width == 1440) return {10, false};
        if (rate == 35000000 && width == 1280) return {21, false};
        if (rate == 35000000 && width == 1920) return {22, false};
        return {};
    }
    if (labelIs(p, 0x03, pHalf3, 8, 8)) {
        if (rate == 8750000) return {11, true};
        if (rate == 12500000) return {12, true};
        if (rate == 17500000) return {13, true};
        return {};
    }
    if (labelIs(p, 0x03, p18, 8, 8)) return {18, true};
    if (labelIs(p, 0x03, p422, 8, 8)) {
        if (width == 1920) return {17, false};
        if (width == 1280) return {20, false};
    }
    return {};
}

// Here fps is the converted value that fillFromHeader also stores in the master metadata, not the
// header's own code.
TypeChoice avcType(const std::uint8_t* p, std::int32_t fps) {
    static const std::uint8_t head[6] = {0x04, 0x01, 0x02, 0x02, 0x01, 0x32};
    if (!labelIs(p, 0x0A, head, 8, 6)) return {};
    const std::uint8_t a = p[14], b = p[15];
    if (a == 0x21 && b >= 1 && b <= 4) return {25, false};
    if (a == 0x31 && (b == 1 || b == 2)) return {26, false};
    // The frame rate matters for these two label endings only: b = 3 gives 27 at fps 4 or 5, and
    // 26 otherwise.
    if (a == 0x31 && (b == 3 || b == 4)) return {fps == 4 || fps == 5 ? 27 : 26, false};
    if (a == 0x31 && (b == 8 || b == 9)) return {28, false};
    return {};
}

// Joins byte pairs, high byte first, into four UTF-16 units: 00 41 becomes 'A'. No terminator is
// added.
void nameOf(const MxfVal<8>& v, char16_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char16_t>((v.v[2 * i] << 8) | v.v[2 * i + 1]);
}
// Takes the first 8 of the 16 bytes; the rest of the value is ignored.
void nameOf(const MxfVal<16>& v, char16_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char16_t>((v.v[2 * i] << 8) | v.v[2 * i + 1]);
}

}  // namespace

// A unit that is ready goes out before the end is reported, so setEnd may be called while the last
// unit still waits. Clearing the flags lets the next unit bring its own picture, compound element
// and channels without being refused as a repeat.
std::int32_t DataSource2::nextEditUnit() {
    if (!m_ready) return m_end ? kEnd : kNotYet;
    m_ready = m_hasTimecode = m_hasBodyUmid = m_hasPicture = m_hasCompound = false;
    m_channels.reset();
    return kReady;
}

void DataSource2::setBodyUmid(const BodyUmidRecord& umid) {
    m_bodyUmid = umid;
    m_hasBodyUmid = true;
}

// The copy lets the caller reuse its memory at once. Length 0 gives a buffer of size 0, not a null
// one.
TRUVSource2::Buffer DataSource2::copyOf(const std::uint8_t* bytes, std::uint32_t length) {
    return std::make_shared<ArrayBuffer>(bytes, length);
}

// The lender may decline by answering null, and the bytes are then copied; callers need not know
// which of the two happened.
TRUVSource2::Buffer DataSource2::keptOrCopied(const std::uint8_t* bytes, std::uint32_t length) {
    if (m_lender)
        if (Buffer kept = m_lender->keep(bytes, length)) return kept;
    return copyOf(bytes, length);
}

// A null pointer empties the buffer: the next edit unit carries none until it brings its own.
void DataSource2::setSystemItemMetadata(const std::uint8_t* bytes, std::uint32_t length) {
    m_systemItemMetadata = bytes ? copyOf(bytes, length) : nullptr;
}
// The value behind getDataItemLength is set separately and does not change here.
void DataSource2::setDataItem(const std::uint8_t* bytes, std::uint32_t length) {
    m_dataItem = bytes ? copyOf(bytes, length) : nullptr;
}

// Channel 1 is index 0. An out-of-range channel answers null, unlike the setters, which throw.
TRUVSource2::Buffer DataSource2::getAudio(std::uint32_t channel) const {
    if (channel == 0 || channel > m_audio.size()) return nullptr;
    return m_audio[channel - 1];
}

// The swap empties the shared list in one step, so each finished buffer is handed out once and the
// lock is held briefly.
std::list<TRUVSource2::Buffer> DataSource2::takeSideBuffers() {
    m_lock.lock();
    std::list<Buffer> out;
    out.swap(m_sideBuffers);
    m_lock.unlock();
    return out;
}

void DataSource2::setTimecode(const std::uint8_t bytes[8]) {
    std::memcpy(m_timecode, bytes, 8);
    m_hasTimecode = true;
}

// One picture per edit unit: a second before nextEditUnit throws. The flag is set last, so a
// failed copy does not count as a picture.
void DataSource2::setPicture(const std::uint8_t* bytes, std::uint32_t length) {
    if (m_hasPicture) throw kRepeatedPicture;
    m_picture = keptOrCopied(bytes, length);
    m_hasPicture = true;
}

void DataSource2::setCompoundElement(const std::uint8_t* bytes, std::uint32_t length) {
    if (m_hasCompound) throw kRepeatedPicture;
    m_compound = keptOrCopied(bytes, length);
    m_hasCompound = true;
}

// Until setChannelCount has been called the count is 0 and every channel is refused.
void DataSource2::checkChannel(std::uint32_t channel) const {
    if (channel == 0 || channel > m_channelCount) throw kBadAudioChannel;
}

void DataSource2::setAudioElement(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t channel) {
    checkChannel(channel);
    if (m_channels.test(channel - 1)) throw kBadAudioChannel;
    m_audio[channel - 1] = keptOrCopied(bytes, length);
    // The new buffer may lie in the lender's memory, so writeAudioChannel must not write into it;
    // with null here it does nothing until allocAudioChannel is called.
    m_writable[channel - 1] = nullptr;
    m_channels.set(channel - 1);
}

// First step for sound that arrives in pieces: allocate, write the pieces, then mark. The buffer
// starts zeroed, so gaps stay zero, and the channel does not count as present until
// markAudioChannel.
void DataSource2::allocAudioChannel(std::uint32_t size, std::uint32_t channel) {
    checkChannel(channel);
    auto buffer = std::make_shared<ArrayBuffer>(size);
    // A plain pointer into the buffer that m_audio owns; the two entries must be replaced
    // together.
    m_writable[channel - 1] = buffer.get();
    m_audio[channel - 1] = std::move(buffer);
}

void DataSource2::writeAudioChannel(std::uint32_t position, const std::uint8_t* bytes, std::uint32_t length,
                                    std::uint32_t channel) {
    checkChannel(channel);
    ArrayBuffer* b = m_writable[channel - 1];
    // The position test also keeps the subtraction below from wrapping. With size 100, position 90
    // and length 20, just 10 bytes are copied.
    if (!b || position >= b->size()) return;
    std::memcpy(b->bytes() + position, bytes, std::min(length, b->size() - position));
}

// Unlike setAudioElement, marking a channel that is already marked is accepted.
void DataSource2::markAudioChannel(std::uint32_t channel) {
    checkChannel(channel);
    m_channels.set(channel - 1);
}

// The limit is also the width of the channel bitset. Each channel starts with an empty buffer, so
// getAudio answers a buffer of size 0, not null, before any sound arrives.
void DataSource2::setChannelCount(std::uint32_t count) {
    if (count > kMaxAudioChannels) throw kBadAudioChannel;
    m_channelCount = count;
    m_audio.assign(count, nullptr);
    m_writable.assign(count, nullptr);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto buffer = std::make_shared<ArrayBuffer>(0);
        m_writable[i] = buffer.get();
        m_audio[i] = std::move(buffer);
    }
    m_channels.reset();
}

// Replaces a buffer still being filled; that one never reaches the list.
void DataSource2::newSideBuffer(std::uint32_t length) {
    m_openSide = std::make_shared<ArrayBuffer>(length);
    m_sideFill = 0;
}

// Bytes beyond the announced length are ignored: with length 10, pieces of 6 and 7 bytes fill it
// with 6 and 4, and 3 are left out. The buffer is queued only when full, so takeSideBuffers never
// sees a partial one.
void DataSource2::appendSideData(const std::uint8_t* bytes, std::uint32_t length) {
    if (!m_openSide) return;
    const std::uint32_t room = m_openSide->size() - m_sideFill;
    const std::uint32_t n = std::min(room, length);
    if (n) std::memcpy(m_openSide->bytes() + m_sideFill, bytes, n);
    m_sideFill += n;
    if (m_sideFill == m_openSide->size()) {
        m_lock.lock();
        m_sideBuffers.push_back(m_openSide);
        m_lock.unlock();
        m_openSide.reset();
    }
}

// Works in stages and may stop early: names and frame rate are stored in any case, the picture
// fields only if a codec type was found, and the sound fields only after that.
void DataSource2::fillFromHeader(const _MehfInfo& work) {
    using namespace MasterMetadata;
    const MehfCommon& c = work.common;
    const MxfPartRec& rec = work.imp.header;
    m_master.setDropFrame(c.dropFrame != 0);
    char16_t name[4];
    nameOf(rec.company, name);
    m_master.setCompanyName(name);
    nameOf(rec.product, name);
    m_master.setProductName(name);
    nameOf(rec.version, name);
    m_master.setVersionString(name);
    m_master.setVideoClipBegin(c.origin);

    // These three header codes give 0 without going through the conversion.
    const std::int32_t fps = c.fps == 0 || c.fps == 1 || c.fps == 13 ? 0 : fromMehfFps(c.fps);
    const MxfCap<18>* coding = pictureItem(rec, 186);
    const MxfCap<18>* rateItem = pictureItem(rec, 219);
    const MxfCap<18>* widthItem = pictureItem(rec, 167);
    const std::uint32_t rate = rateItem ? be(rateItem->v, 4) : 0;
    const std::uint32_t width = widthItem ? be(widthItem->v, 4) : 0;
    TypeChoice choice;
    // The batch: count and item size (4 bytes each), then the labels; never read past what was kept.
    const std::int32_t batchLen = std::min<std::int32_t>(rec.ecBatchLen, static_cast<std::int32_t>(sizeof rec.ecBatch));
    // A shorter or negative length cannot hold the two leading numbers, and the type then stays 0.
    if (batchLen >= 8) {
        const std::uint32_t count = be(rec.ecBatch, 4), size = be(rec.ecBatch + 4, 4);
        // Both the stated count and the kept bytes bound the loop: with 40 bytes kept, labels 0
        // and 1 end at 24 and 40, and label 2 would need 56. Any item size but 16 skips all
        // labels.
        for (std::uint32_t i = 0; size == 16 && i < count && 8 + 16 * (i + 1) <= static_cast<std::uint32_t>(batchLen);
             ++i) {
            const int family = containerFamily(rec.ecBatch + 8 + 16 * i);
            if (family >= 1 && family <= 5) choice = {family, false};
            else if (family == 100 && coding) choice = mpegType(coding->v, rate, width);
            else if (family == 200 && coding) choice = avcType(coding->v, fps);
            // The first label that yields a type wins; one of a known family without a match lets
            // the search go on.
            if (choice.type) break;
        }
    }
    m_master.setFps(FpsType{fps});
    if (!choice.type) return;
    m_master.setType(VideoCodecType{choice.type});
    m_master.setDuration(0);
    // 4:3 stands for every aspect code not listed below.
    MXFRational aspect{4, 3};
    if (c.aspect == 3) aspect = {16, 9};
    else if (c.aspect == 5) aspect = {256, 135};
    else if (c.aspect == 6) aspect = {512, 389};
    m_master.setAspectRatio(aspect);
    // An item missing from the header reads as false.
    auto flag = [&](std::int32_t id) {
        const MxfCap<18>* i = pictureItem(rec, id);
        return i && i->v[0] != 0;
    };
    m_master.setSingleSequence(flag(211));
    m_master.setConstantBFrames(flag(212));
    m_master.setLowDelay(flag(214));
    m_master.setClosedGOP(flag(215));
    m_master.setIdenticalGOP(flag(216));
    const MxfCap<18>* maxGop = pictureItem(rec, 217);
    m_master.setMaxGOP(static_cast<std::uint16_t>(maxGop ? be(maxGop->v, 2) : 0));
    const MxfCap<18>* bCount = pictureItem(rec, 218);
    m_master.setBPictureCount(static_cast<std::uint16_t>(bCount ? be(bCount->v, 2) : 0));
    const MxfCap<18>* profile = pictureItem(rec, 220);
    m_master.setProfileAndLevel(profile ? profile->v[0] : 0);
    m_master.setHalfVerticalResolution(choice.half);

    // The common header values win when they give a channel count; otherwise the first sound
    // descriptor is asked. Negative values become 0 instead of huge unsigned ones.
    std::uint32_t channels = 0, bits = 0;
    if (c.audioChannels != 0) {
        channels = static_cast<std::uint32_t>(std::max<std::int32_t>(c.audioChannels, 0));
        bits = static_cast<std::uint32_t>(std::max<std::int32_t>(c.bitsPerSample[0], 0));
    } else {
        const MxfCap<32>* count = aesItem(rec, 0, 199);
        const MxfCap<32>* quant = aesItem(rec, 0, 200);
        channels = count ? be(count->v, 4) : 0;
        bits = quant ? be(quant->v, 4) : 0;
        // Without any channel the remaining fields, the start timecode included, are left as they
        // were.
        if (channels == 0) return;
    }
    m_master.setQuantizationBits(bits);
    m_master.setChNum(channels);
    // The stored channel count is not capped, but status data is set for at most 8 channels.
    // Channel i + 1 takes descriptor i, and 24 zero bytes if that has no status item.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(channels, kMaxAudioChannels); ++i) {
        const MxfCap<32>* status = aesItem(rec, static_cast<int>(i), 205);
        std::uint8_t entry[24] = {};
        if (status) std::memcpy(entry, status->v, 24);
        m_master.setFixedChannelStatusData(entry, static_cast<int>(i));
    }
    m_master.setStartTimecode(c.startTimecode);
}

}  // namespace NorlWriter
