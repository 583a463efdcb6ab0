/*
 * Holds the facts that describe one clip: a typical setter stores a value and raises its flag in
 * m_valid, which tells a set value from a default. The record owns its header and general metadata
 * bytes and its header analysis, shares the parsed NRT tree with its copies, and only borrows the
 * pointer given to setMehfInfo. Copies go through copyFrom, and the derived record keeps the
 * disc's audio facts under flags of its own. The free functions at the end translate codec, frame
 * rate and audio codes to the header engine's numbering and derive rates and limits from them.
 */
#include "writer/metafiles/rec_master_meta.h"

#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <string>
#include <utf8.h>
#include "writer/hdrftr/mehf_info.h"
#include "writer/hdrftr/mxf_set_writers.h"
#include "writer/metalib/meta_lib_start.h"
#include "writer/metalib/meta_nrt.h"
#include "writer/metalib/meta_result.h"
#include "writer/metalib/meta_umid.h"
#include "writer/metafiles/rec_timestamp.h"
#include "platform/win32/system_identity.h"

namespace MasterMetadata {

namespace {

// Holds the replacement parser, empty by default; setNRTMetaData falls back to libraryNrtParse
// while it is empty.
NrtParser& nrtParser() {
    static NrtParser parser;
    return parser;
}

// The metadata library's own parse of a source's text; null when it does not parse.
std::shared_ptr<NrtMeta> libraryNrtParse(const wchar_t* text, std::int32_t length) {
    if (!getMetaLibInitializer()) return nullptr;
    std::string utf8text;
    try {
        // Each wchar_t is taken as one whole code point, so a surrogate value raises the exception
        // below and the text counts as unparsed.
        utf8::utf32to8(text, text + length, std::back_inserter(utf8text));
    } catch (const utf8::exception&) {
        return nullptr;
    }
    // The parser takes a 32-bit length, and UTF-8 can need four bytes for one character: 600
    // million such characters fit the length argument but make 2.4 billion bytes.
    if (utf8text.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    MetaParserHandle* handle = metaCreateParserHandle();
    if (!handle) return nullptr;
    NrtMeta* meta = nullptr;
    MetaErrorInfo info{};
    const std::int32_t r = ParseNrtMeta(utf8text.data(), static_cast<std::int32_t>(utf8text.size()), &meta,
                                        kNrtEntryLimit, handle, &info);
    // The handle is needed for the parse alone; the tree in meta outlives it, so it is released
    // here once for every outcome.
    metaDestroyParserHandle(handle);
    // A warning still yields a usable tree. A failed parse may leave one behind, which has to be
    // freed before returning.
    if ((r != META_OK && r != META_WARNING) || !meta) {
        if (meta) nrtFreeNrtMeta(meta);
        return nullptr;
    }
    // The deleter hands the tree back to the library that allocated it; a plain delete would be
    // wrong. Copies of the record share the tree, and the last one to go frees it.
    return std::shared_ptr<NrtMeta>(meta, [](NrtMeta* m) { nrtFreeNrtMeta(m); });
}

// A basic UMID whose material number is a fresh random UUID in RFC 4122 byte order.
UMID newBasicUmid() {
    UMID u;
    u.extended = 0;
    // Layout: 10 label bytes, three fixed bytes at 10 to 12, zeros at 13 to 15, then the 16 random
    // bytes of the material number.
    u.bytes.assign(32, 0);
    std::memcpy(u.bytes.data(), kSmpteUmidLabel, 10);
    u.bytes[10] = 0x0F;
    u.bytes[11] = 0x23;
    u.bytes[12] = 0x13;
    // One source for the process: opening one costs more than the whole UMID (a processor query
    // that a virtual machine traps), and every clip asks.
    static std::mutex lock;
    static std::random_device rd;
    // The random device is shared by all threads and the standard does not promise that concurrent
    // calls on it are safe, so the draws happen under the lock.
    const std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < 16; i += 4) {
        const std::uint32_t r = rd();
        for (int k = 0; k < 4; ++k) u.bytes[16 + i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    // Stamps the UUID's version 4 into the high half of its byte 6 and the variant into the top
    // two bits of its byte 8: a random 0xA7 becomes 0x47, and 0xFF becomes 0xBF. This must follow
    // the loop, which would overwrite both.
    u.bytes[16 + 6] = static_cast<std::uint8_t>((u.bytes[16 + 6] & 0x0F) | 0x40);
    u.bytes[16 + 8] = static_cast<std::uint8_t>((u.bytes[16 + 8] & 0x3F) | 0x80);
    return u;
}

}  // namespace

// Passing an empty function restores the library's parser. The slot is shared by the whole process
// and has no lock, so change it before other threads parse.
void NrtParserTestHooks::setParser(NrtParser parser) { nrtParser() = std::move(parser); }

// One mutex serves all records, so a copy needs a single lock and no lock order between source and
// target. It is not recursive: calling getDuration or setDuration while holding it would deadlock.
std::mutex TRUVKOBMasterMetadata::g_CsDuration;

TRUVKOBMasterMetadata::TRUVKOBMasterMetadata() {
    m_creationDate = currentUtcTimestamp();
    m_modifiedDate = m_creationDate;
    m_headerData = DataArea{};
    m_gmData = DataArea{};
    // init does not touch this UMID, so every newly built record keeps a fresh one, while a copy
    // takes over its source's.
    m_bodyUmidOrigin = newBasicUmid();
    initValid();
    init();
}

TRUVKOBMasterMetadata::TRUVKOBMasterMetadata(const TRUVKOBMasterMetadata& other) { copyFrom(other); }

TRUVKOBMasterMetadata& TRUVKOBMasterMetadata::operator=(const TRUVKOBMasterMetadata& other) {
    // Without this test, self-assignment would free the very buffers copyFrom is about to read.
    if (this != &other) {
        delete[] m_headerData.data;
        delete[] m_gmData.data;
        // copyFrom reaches setArea, which frees whatever the area points to; emptying the areas
        // first prevents a second delete of the same buffer.
        m_headerData = DataArea{};
        m_gmData = DataArea{};
        copyFrom(other);
    }
    return *this;
}

TRUVKOBMasterMetadata::~TRUVKOBMasterMetadata() {
    delete[] m_headerData.data;
    delete[] m_gmData.data;
}

// Copies field by field because the members differ in ownership. A new member has to be added here
// by hand, or copies will silently lack it.
void TRUVKOBMasterMetadata::copyFrom(const TRUVKOBMasterMetadata& o) {
    std::memcpy(m_major, o.m_major, 2);
    std::memcpy(m_minor, o.m_minor, 2);
    m_dropFrame = o.m_dropFrame;
    std::memcpy(m_materialPackageUID, o.m_materialPackageUID, 32);
    std::memcpy(m_companyName, o.m_companyName, sizeof m_companyName);
    std::memcpy(m_productName, o.m_productName, sizeof m_productName);
    std::memcpy(m_versionString, o.m_versionString, sizeof m_versionString);
    m_creationDate = o.m_creationDate;
    m_modifiedDate = o.m_modifiedDate;
    {
        // Held only for this one field; the other members are copied without a lock, so the source
        // must not be changed by another thread meanwhile.
        std::lock_guard<std::mutex> lock(g_CsDuration);
        m_duration = o.m_duration;
    }
    m_playable = o.m_playable;
    std::memcpy(m_videoUmid, o.m_videoUmid, 32);
    m_type = o.m_type;
    m_fps = o.m_fps;
    m_aspectRatio = o.m_aspectRatio;
    m_videoClipBegin = o.m_videoClipBegin;
    m_videoClipEnd = o.m_videoClipEnd;
    m_bNumBeforeI = o.m_bNumBeforeI;
    m_singleSequence = o.m_singleSequence;
    m_constantBFrames = o.m_constantBFrames;
    m_lowDelay = o.m_lowDelay;
    m_closedGOP = o.m_closedGOP;
    m_identicalGOP = o.m_identicalGOP;
    m_maxGOP = o.m_maxGOP;
    m_bPictureCount = o.m_bPictureCount;
    m_profileAndLevel = o.m_profileAndLevel;
    m_halfVerticalResolution = o.m_halfVerticalResolution;
    m_audioSamplingRate = o.m_audioSamplingRate;
    m_chNum = o.m_chNum;
    m_quantizationBits = o.m_quantizationBits;
    std::memcpy(m_fixedChannelStatus, o.m_fixedChannelStatus, sizeof m_fixedChannelStatus);
    std::memcpy(m_audioUmid, o.m_audioUmid, sizeof m_audioUmid);
    std::memcpy(m_subStreamUmid, o.m_subStreamUmid, 32);
    m_subStreamClipBegin = o.m_subStreamClipBegin;
    m_metaNumber = o.m_metaNumber;
    for (int i = 0; i < 3; ++i) m_meta[i] = o.m_meta[i];
    m_rtMetaType = o.m_rtMetaType;
    m_startTimecode = o.m_startTimecode;
    // Only the pointer is copied: both records then refer to the same object, which neither of
    // them frees.
    m_mehfInfo = o.m_mehfInfo;
    // The header analysis is owned, so it is dropped and rebuilt as a separate object; a source
    // without one leaves this record without one.
    m_headerMehfInfo.reset();
    if (o.m_headerMehfInfo) {
        m_headerMehfInfo = newMehfInfo();
        copyMehfInfo(*m_headerMehfInfo, *o.m_headerMehfInfo);
    }
    // Shares the parsed tree through its owner pointer, so the raw record pointer stays valid for
    // as long as either copy lives.
    m_nrt = o.m_nrt;
    m_diLength = o.m_diLength;
    setArea(m_headerData, o.m_headerData.data, o.m_headerData.size);
    setArea(m_gmData, o.m_gmData.data, o.m_gmData.size);
    m_clipParam = o.m_clipParam;
    m_bodyUmidOrigin = o.m_bodyUmidOrigin;
    m_unusedFlag = o.m_unusedFlag;
    m_valid = o.m_valid;
}

void TRUVKOBMasterMetadata::initValid() { std::memset(&m_valid, 0, sizeof m_valid); }

// Fills in defaults without raising any flag, so a getter may return 2 for the B picture count,
// say, while m_valid still reports it as unset.
void TRUVKOBMasterMetadata::init() {
    m_major[0] = m_major[1] = 0x01;
    m_minor[0] = m_minor[1] = 0x02;
    m_dropFrame = false;
    std::memset(m_materialPackageUID, 0, 32);
    std::memset(m_companyName, 0, sizeof m_companyName);
    std::memset(m_productName, 0, sizeof m_productName);
    std::memset(m_versionString, 0, sizeof m_versionString);
    m_creationDate = MXFTimestamp{};
    m_duration = 0;
    m_playable = true;
    std::memset(m_videoUmid, 0, 32);
    m_type = VideoCodecType{};
    m_fps = FpsType{};
    m_aspectRatio = MXFRational{};
    m_videoClipBegin = m_videoClipEnd = m_bNumBeforeI = 0;
    m_singleSequence = m_constantBFrames = m_lowDelay = m_identicalGOP = false;
    m_closedGOP = true;
    m_maxGOP = 0;
    m_bPictureCount = 2;
    m_profileAndLevel = 0;
    m_halfVerticalResolution = false;
    m_audioSamplingRate = MXFRational{};
    m_chNum = m_quantizationBits = 0;
    std::memset(m_fixedChannelStatus, 0, sizeof m_fixedChannelStatus);
    std::memset(m_audioUmid, 0, sizeof m_audioUmid);
    std::memset(m_subStreamUmid, 0, 32);
    m_subStreamClipBegin = 0;
    m_metaNumber = 0;
    for (auto& e : m_meta) e = MetaEntry{};
    m_rtMetaType = RTMetaType{};
    m_rtMetaType.type = QORVARTMetaType{1};
    m_startTimecode = 0;
    m_mehfInfo = nullptr;
    m_nrt = _NrtMetaData{};
    m_diLength = 0;
    // The clear has to come first, since the modes below are then set on top of it.
    std::memset(&m_clipParam, 0, sizeof m_clipParam);
    m_clipParam.namingMode = 1;
    for (auto& a : m_clipParam.audioMode) a = 1;
    m_clipParam.tcMode = 1;
    m_clipParam.dfndfMode = 1;
    m_clipParam.dataItemMode = 0x80000000u;
    m_clipParam.qarinHiddenMode = 1;
    m_clipParam.umidMode = 1;
    m_unusedFlag = false;
}

void TRUVKOBMasterMetadata::setArea(DataArea& area, const std::uint8_t* data, std::int32_t size) {
    // The old buffer goes before the new one is made, so data must not point into the area itself.
    // Null data or a size of 0 or less leaves the area empty, as does a failed allocation.
    delete[] area.data;
    area = DataArea{};
    if (!data || size <= 0) return;
    area.data = new std::uint8_t[static_cast<std::size_t>(size)];
    std::memcpy(area.data, data, static_cast<std::size_t>(size));
    area.size = size;
}

// Expands to three bare statements ending in a return, so it has to be the whole rest of a
// function body whose parameter is called v, and never the body of an unbraced if.
#define VDN_SET(member, flag) \
    member = v;               \
    m_valid.flag = 1;         \
    return 0

std::uint32_t TRUVKOBMasterMetadata::setMajor(const std::uint8_t v[2]) {
    std::memcpy(m_major, v, 2);
    m_valid.major = 1;
    return 0;
}
std::uint32_t TRUVKOBMasterMetadata::setMinor(const std::uint8_t v[2]) {
    std::memcpy(m_minor, v, 2);
    m_valid.minor = 1;
    return 0;
}
std::uint32_t TRUVKOBMasterMetadata::setDropFrame(bool v) { VDN_SET(m_dropFrame, dropFrame); }
std::uint32_t TRUVKOBMasterMetadata::setMaterialPackageUID(const std::uint8_t v[32]) {
    std::memcpy(m_materialPackageUID, v, 32);
    m_valid.materialPackageUID = 1;
    return 0;
}
std::uint32_t TRUVKOBMasterMetadata::setCompanyName(const char16_t v[4]) {
    std::memcpy(m_companyName, v, sizeof m_companyName);
    m_valid.companyName = 1;
    return 0;
}
std::uint32_t TRUVKOBMasterMetadata::setProductName(const char16_t* v) {
    std::memcpy(m_productName, v, 2 * sizeof(char16_t));
    m_valid.productName = 1;
    return 0;
}
std::uint32_t TRUVKOBMasterMetadata::setVersionString(const char16_t* v) {
    std::memcpy(m_versionString, v, 2 * sizeof(char16_t));
    m_valid.versionString = 1;
    return 0;
}
std::uint32_t TRUVKOBMasterMetadata::setCreationDate(const MXFTimestamp& v) { VDN_SET(m_creationDate, creationDate); }
std::uint32_t TRUVKOBMasterMetadata::setModifiedDate(const MXFTimestamp& v) { VDN_SET(m_modifiedDate, modifiedDate); }

std::int64_t TRUVKOBMasterMetadata::getDuration() {
    std::lock_guard<std::mutex> lock(g_CsDuration);
    // A length of 0 or -1 is replaced in the record itself, so later copies carry the replacement
    // too; this is why the getter is not const and why the test and the write share one lock.
    if (m_duration == 0 || m_duration == -1) m_duration = kMissingDuration;
    // Other negative values read as -1 but stay stored: -5 comes back as -1.
    return m_duration < 0 ? -1 : m_duration;
}

std::uint32_t TRUVKOBMasterMetadata::setDuration(std::int64_t v) {
    std::lock_guard<std::mutex> lock(g_CsDuration);
    m_duration = v;
    m_valid.duration = 1;
    // The return code reports a value below -1, but by then it is stored and flagged as set; -1
    // itself is accepted.
    return v < -1 ? kInvalidDuration : 0;
}

std::uint32_t TRUVKOBMasterMetadata::setPlayable(bool v) { VDN_SET(m_playable, playable); }
std::uint32_t TRUVKOBMasterMetadata::setVideoUmid(const std::uint8_t v[32]) {
    std::memcpy(m_videoUmid, v, 32);
    m_valid.videoUmid = 1;
    return 0;
}

// Also derives the metadata entries from the codec: type 3 gives one entry of type 1, type 12
// gives two, of types 1 and 2. Call it before setMetaNumber and setMetaType, because it overwrites
// what they stored.
std::uint32_t TRUVKOBMasterMetadata::setType(VideoCodecType v) {
    m_type = v;
    m_valid.type = 1;
    const std::int32_t t = v;
    if ((t >= 1 && t <= 5) || (t >= 25 && t <= 28)) {
        m_metaNumber = 1;
        m_meta[0].type = QORVAMetadataType{1};
        m_meta[1].type = QORVAMetadataType{0};
    } else if (t >= 6 && t <= 24) {
        m_metaNumber = 2;
        m_meta[0].type = QORVAMetadataType{1};
        m_meta[1].type = QORVAMetadataType{2};
    } else {
        // A codec outside 1 to 28 is stored, but the metadata entries and their flags stay as they
        // were.
        return 0;
    }
    // Both type flags are raised even when the count is 1, since both entries were written; the
    // third entry is left alone.
    m_valid.metaNumber = m_valid.metaType[0] = m_valid.metaType[1] = 1;
    return 0;
}

std::uint32_t TRUVKOBMasterMetadata::setFps(FpsType v) { VDN_SET(m_fps, fps); }
std::uint32_t TRUVKOBMasterMetadata::setAspectRatio(const MXFRational& v) { VDN_SET(m_aspectRatio, aspectRatio); }
std::uint32_t TRUVKOBMasterMetadata::setVideoClipBegin(std::int64_t v) { VDN_SET(m_videoClipBegin, videoClipBegin); }
std::uint32_t TRUVKOBMasterMetadata::setVideoClipEnd(std::int64_t v) { VDN_SET(m_videoClipEnd, videoClipEnd); }
std::uint32_t TRUVKOBMasterMetadata::setBNumBeforeI(std::int64_t v) { VDN_SET(m_bNumBeforeI, bNumBeforeI); }
std::uint32_t TRUVKOBMasterMetadata::setSingleSequence(bool v) { VDN_SET(m_singleSequence, singleSequence); }
std::uint32_t TRUVKOBMasterMetadata::setConstantBFrames(bool v) { VDN_SET(m_constantBFrames, constantBFrames); }
std::uint32_t TRUVKOBMasterMetadata::setLowDelay(bool v) { VDN_SET(m_lowDelay, lowDelay); }
std::uint32_t TRUVKOBMasterMetadata::setClosedGOP(bool v) { VDN_SET(m_closedGOP, closedGOP); }
std::uint32_t TRUVKOBMasterMetadata::setIdenticalGOP(bool v) { VDN_SET(m_identicalGOP, identicalGOP); }
std::uint32_t TRUVKOBMasterMetadata::setMaxGOP(std::uint16_t v) { VDN_SET(m_maxGOP, maxGOP); }
std::uint32_t TRUVKOBMasterMetadata::setBPictureCount(std::uint16_t v) { VDN_SET(m_bPictureCount, bPictureCount); }
std::uint32_t TRUVKOBMasterMetadata::setProfileAndLevel(std::uint8_t v) { VDN_SET(m_profileAndLevel, profileAndLevel); }
std::uint32_t TRUVKOBMasterMetadata::setHalfVerticalResolution(bool v) {
    VDN_SET(m_halfVerticalResolution, halfVerticalResolution);
}
std::uint32_t TRUVKOBMasterMetadata::setAudioSamplingRate(const MXFRational& v) {
    VDN_SET(m_audioSamplingRate, audioSamplingRate);
}
std::uint32_t TRUVKOBMasterMetadata::setChNum(std::uint32_t v) { VDN_SET(m_chNum, chNum); }
std::uint32_t TRUVKOBMasterMetadata::setQuantizationBits(std::uint32_t v) { VDN_SET(m_quantizationBits, quantizationBits); }
// channel indexes the data and the flag table alike and is used as given, so the caller has to
// keep it in range. The same holds for the audio UMID setters.
std::uint32_t TRUVKOBMasterMetadata::setFixedChannelStatusData(const std::uint8_t v[24], int channel) {
    std::memcpy(m_fixedChannelStatus[channel], v, 24);
    m_valid.fixedChannelStatus[channel] = 1;
    return 0;
}
std::uint32_t TRUVKOBMasterMetadata::setAudioUmid(const std::uint8_t v[32], int channel) {
    std::memcpy(m_audioUmid[channel], v, 32);
    m_valid.audioUmid[channel] = 1;
    return 0;
}
std::uint32_t TRUVKOBMasterMetadata::setSubStreamUmid(const std::uint8_t v[32]) {
    std::memcpy(m_subStreamUmid, v, 32);
    m_valid.subStreamUmid = 1;
    return 0;
}
std::uint32_t TRUVKOBMasterMetadata::setSubStreamClipBegin(std::int64_t v) {
    VDN_SET(m_subStreamClipBegin, subStreamClipBegin);
}
std::uint32_t TRUVKOBMasterMetadata::setMetaNumber(std::uint32_t v) { VDN_SET(m_metaNumber, metaNumber); }
std::uint32_t TRUVKOBMasterMetadata::setMetaType(QORVAMetadataType v, int index) {
    m_meta[index].type = v;
    m_valid.metaType[index] = 1;
    return 0;
}
std::uint32_t TRUVKOBMasterMetadata::setRTMetaType(const RTMetaType& v) { VDN_SET(m_rtMetaType, rtMetaType); }

std::uint32_t TRUVKOBMasterMetadata::setStartTimecode(const std::uint8_t v[8]) {
    std::uint8_t reversed[8];
    // The first byte given is the most significant: on a little-endian machine 01 02 03 04 05 06
    // 07 08 is stored as 0x0102030405060708.
    for (int i = 0; i < 8; ++i) reversed[i] = v[7 - i];
    std::memcpy(&m_startTimecode, reversed, 8);
    m_valid.startTimecode = 1;
    return 0;
}

std::uint32_t TRUVKOBMasterMetadata::setMehfInfo(_MehfInfo* info) {
    // Keeps the caller's pointer without copying, so the object must outlive this record and its
    // copies. No flag is raised; null means unset.
    m_mehfInfo = info;
    return 0;
}

std::uint32_t TRUVKOBMasterMetadata::setHeaderMehfInfo(const _MehfInfo& info) {
    // The work record is made on first use and then overwritten in place, so info need not outlive
    // the call.
    if (!m_headerMehfInfo) m_headerMehfInfo = newMehfInfo();
    copyMehfInfo(*m_headerMehfInfo, info);
    return 0;
}

// The returned value shares ownership of the tree, so it stays usable after this record is gone.
_NrtMetaData TRUVKOBMasterMetadata::getNRTMetaData() const { return m_valid.nrt ? m_nrt : _NrtMetaData{}; }

std::uint32_t TRUVKOBMasterMetadata::setNRTMetaData(const XmlTextData& texts) {
    // The first text that parses wins for the life of the record: later calls return 0 without
    // looking at their texts.
    if (m_valid.nrt) return 0;
    const NrtParser parse = nrtParser() ? nrtParser() : NrtParser(libraryNrtParse);
    // Trusts neither number alone: a count of 5 with 2 entries reads 2, and a negative count reads
    // none.
    const std::size_t n = std::min<std::size_t>(texts.count > 0 ? static_cast<std::size_t>(texts.count) : 0,
                                                texts.entries.size());
    if (!parse) return kNrtNotParsed;
    for (std::size_t i = 0; i < n; ++i) {
        const XmlTextEntry& e = texts.entries[i];
        // Unusable entries and texts that do not parse are passed over, so one bad source does not
        // hide a good one after it.
        if (!e.text || e.length <= 0) continue;
        std::shared_ptr<NrtMeta> record = parse(e.text, e.length);
        if (!record) continue;
        // This is the length of the source text in wchar_t units, not of its UTF-8 form.
        m_nrt.length = e.length;
        // Has to be read before the move on the next line, which leaves record null.
        m_nrt.record = record.get();
        m_nrt.owner = std::move(record);
        m_valid.nrt = 1;
        return 0;
    }
    return kNrtNotParsed;
}

std::uint32_t TRUVKOBMasterMetadata::setDiLength(std::uint64_t v) { VDN_SET(m_diLength, diLength); }

std::uint32_t TRUVKOBMasterMetadata::setHeaderData(const std::uint8_t* data, std::int32_t size) {
    // Null or empty input clears the bytes, yet the flag below is raised all the same, so readers
    // must check pointer and size as well.
    setArea(m_headerData, data, size);
    m_valid.headerData = 1;
    return 0;
}
std::uint32_t TRUVKOBMasterMetadata::setGmData(const std::uint8_t* data, std::int32_t size) {
    setArea(m_gmData, data, size);
    m_valid.gmData = 1;
    return 0;
}

std::uint32_t TRUVKOBMasterMetadata::setClipParam(const _Clip_Param& param) {
    std::memcpy(&m_clipParam, &param, sizeof m_clipParam);
    m_valid.clipParam = 1;
    return 0;
}

std::uint32_t TRUVKOBMasterMetadata::setUmidMode(_NORL_UMID_MODE mode) {
    // Works only after setClipParam; before that the call returns 0 and the default mode from init
    // stays. A later setClipParam overwrites the mode.
    if (m_valid.clipParam) m_clipParam.umidMode = mode;
    return 0;
}

std::uint32_t TRUVKOBMasterMetadata::setBodyUmidOrigin(const UMID& v) {
    // Needs no flag, because the constructor has already given the record a UMID.
    m_bodyUmidOrigin = v;
    return 0;
}

TRUVKOBMasterMetadataEx::TRUVKOBMasterMetadataEx() = default;

std::uint32_t TRUVKOBMasterMetadataEx::setDiscAudioSamplingRate(const MXFRational& v) {
    m_discRate = v;
    m_discValid.rate = 1;
    return 0;
}
// Independent of setChNum: neither setter updates the other, and carriesGeneralMeta compares the
// two counts, so both have to be set for it to hold.
std::uint32_t TRUVKOBMasterMetadataEx::setDiscChNum(std::uint32_t v) {
    m_discChNum = v;
    m_discValid.chNum = 1;
    return 0;
}
std::uint32_t TRUVKOBMasterMetadataEx::setDiscQuantizationBits(std::uint32_t v) {
    m_discBits = v;
    m_discValid.bits = 1;
    return 0;
}
std::uint32_t TRUVKOBMasterMetadataEx::setDiscFixedChannelStatusData(const std::uint8_t v[24], int channel) {
    std::memcpy(m_discStatus[channel], v, 24);
    m_discValid.status[channel] = 1;
    return 0;
}
std::uint32_t TRUVKOBMasterMetadataEx::setDiscAudioUmid(const std::uint8_t v[32], int channel) {
    std::memcpy(m_discUmid[channel], v, 32);
    m_discValid.umid[channel] = 1;
    return 0;
}

#undef VDN_SET

// The disc keeps the leading 24 bytes of the batch the header writers put in the descriptor.
void discFixedChannelStatus(_NORL_AudioMode mode, std::uint8_t out[24]) {
    // The whole batch is produced first, as the call fills a buffer of this size, larger than what
    // out can hold.
    std::uint8_t batch[kMxfChannelStatusBatchSize];
    // Audio format 2 carries the 0x85 status byte, 4 the 0x87 one.
    mxfDefaultChannelStatus(mode == 1 ? 2 : 4, batch);
    std::memcpy(out, batch, 24);
}

// In these translations 0 stands for no match. Here 1 to 3 become 2 to 4, and anything else
// becomes 0.
std::int32_t toMehfAspectRatio(std::int32_t c) { return c >= 1 && c <= 3 ? c + 1 : 0; }
std::int32_t toMehfAudioQuantization(std::int32_t c) { return c >= 1 && c <= 4 ? c + 1 : 0; }
// Exact inverse of the function above over its range: 4 becomes 5 and comes back as 4, while an
// engine code of 1 gives 0.
std::int32_t fromMehfAudioQuantization(std::int32_t c) { return c >= 2 && c <= 5 ? c - 1 : 0; }
// Shifts codes 1 to 8 up by one; fromMehfFps undoes it, so the two ranges must be changed
// together.
std::int32_t toMehfFps(std::int32_t f) { return f >= 1 && f <= 8 ? f + 1 : 0; }
std::int32_t fromMehfFps(std::int32_t c) { return c >= 2 && c <= 9 ? c - 1 : 0; }

// Mostly an offset of 3, so 2 to 26 become 5 to 29, with 1, 27 and 28 placed apart.
// fromMehfVideoCodec mirrors each branch, and a new codec needs an entry in both.
std::int32_t toMehfVideoCodec(std::int32_t t) {
    if (t == 1) return 3;
    if (t >= 2 && t <= 26) return t + 3;
    if (t == 27) return 33;
    if (t == 28) return 68;
    return 0;
}
std::int32_t fromMehfVideoCodec(std::int32_t c) {
    if (c == 3) return 1;
    // Engine code 4 falls between the first case and this range and gives 0, because no codec maps
    // to it.
    if (c >= 5 && c <= 29) return c - 3;
    if (c == 33) return 27;
    if (c == 68) return 28;
    return 0;
}
// Unlike its neighbours this falls back to 2, not 0: type 1, the default from init, and unknown
// types all end there, so the result cannot be turned back.
std::int32_t toMehfRTMetaType(std::int32_t t) { return t >= 2 && t <= 15 ? t + 1 : 2; }

// The range 6 to 24 is the same one for which setType creates two metadata entries; keep the two
// in step when adding codecs.
std::int32_t getVideoStreamKind(std::int32_t t) {
    if (t == 1 || t == 2) return 0;
    if (t >= 3 && t <= 5) return 1;
    if (t >= 6 && t <= 24) return 2;
    if (t >= 25 && t <= 28) return 3;
    return -1;
}
// For codes 1 to 7 this is twice getFrameRateNumber, two seconds of frames: code 4 gives 2 x 50 =
// 100. Unknown codes give -1, which callers must not use as a limit.
std::int32_t getAnnulusFrameLimit(std::int32_t f) {
    switch (f) {
    case 1: case 6: return 50;
    case 2: case 7: return 60;
    case 3: case 8: return 48;
    case 4: return 100;
    case 5: return 120;
    default: return -1;
    }
}
std::int32_t getFrameRateNumber(std::int32_t f) {
    switch (f) {
    case 1: case 6: return 25;
    case 3: return 24;
    case 4: return 50;
    case 5: return 60;
    // Codes 2 and 7 land here along with unknown ones, so 30 does not prove that the code was
    // valid.
    default: return 30;
    }
}
// The 50 and 60 frame rates count timecode at half speed: code 4 gives 25 and code 5 gives 30,
// where getFrameRateNumber gives 50 and 60.
std::int32_t getTimecodeBase(std::int32_t f) {
    if (f == 1 || f == 4 || f == 6) return 25;
    return f == 3 ? 24 : 30;
}
// Groups the codes as getTimecodeBase does, except that codes it does not name get 3 here instead
// of sharing the value of the 30 frame ones.
std::int32_t getTimecodeSystem(std::int32_t f) {
    if (f == 1 || f == 4 || f == 6) return 1;
    if (f == 2 || f == 5 || f == 7) return 0;
    return f == 3 ? 2 : 3;
}
std::int32_t getDvDifSequenceCount(std::int32_t f) {
    if (f == 1 || f == 6) return 12;
    // Only the 25 and 30 frame codes have a count; others, 50 and 60 frames included, give -1.
    return f == 2 || f == 7 ? 10 : -1;
}
std::int32_t getMpegBitRate(std::int32_t t) {
    switch (t) {
    case 6: case 7: case 9: case 12: case 16: case 18: case 23: case 24: return 25;
    case 8: case 11: return 18;
    case 10: case 13: case 14: case 21: case 22: return 35;
    case 26: case 27: case 28: return 100;
    // Covers every type not listed, unknown ones too, so there is no error value: type 25 gives 50
    // although 26 to 28 give 100.
    default: return 50;
    }
}

}  // namespace MasterMetadata
