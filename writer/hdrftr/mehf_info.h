#pragma once
// The header/footer engine's single work record and the records of its import side.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "writer/hdrftr/mehf_codes.h"

constexpr int kMxfMaxSets = 400;
constexpr int kMxfMaxRefs = 400;
constexpr int kMxfMaxRefsPerSet = 200;
constexpr int kMxfMaxRefTags = 200;
constexpr int kMxfMaxUidTags = 10;
constexpr int kMxfMaxStack = 100;
constexpr int kMxfDynamicItems = 10;
constexpr int kMxfItemCount = 121;
constexpr int kMxfChannels = 8;
constexpr int kMxfTemplateRows = 38;
constexpr int kMxfMaxKind = 100;

// Clip parameters handed to the footer and general metadata imports.
struct MehfClipParam {
    std::int32_t umidKind;
    std::uint8_t umid[32];
    std::int32_t spare;
    std::int64_t duration;
    std::int64_t origin;
    std::int32_t fps;
    std::int32_t videoCodec;
    std::int32_t aspect;
    std::int32_t channels;
    std::int32_t quant[16];
    std::int32_t rtMetaType;
    std::int32_t spare2;
};
static_assert(sizeof(MehfClipParam) == 144, "clip parameter block");

struct MxfImpInput {
    std::int32_t creationTime[9];
    std::int32_t umidKind;
    std::uint8_t* srcAdrs;
    std::int32_t srcSize;
    const std::uint8_t* genAdrs;
    std::int32_t genSize;
    std::uint8_t callerUmid[32];
    std::int32_t umidCheckMode;
};

struct MxfPackResults {
    std::int32_t videoCodec, fps;
    std::uint64_t footerPosition;
    std::int32_t headerByteCount, indexByteCount, partitionTotal, runIn, formatKind, spare;
    std::uint64_t kag;
    std::int32_t ecFlag, spare2;
};

struct MxfMetaResults {
    std::uint8_t resultUmid[32];
    std::int32_t fps, videoCodec, aspect;
    std::int32_t bitsPerSample[kMxfChannels];
    std::int32_t soundCount;
    std::int32_t editUnitByteCount;
    std::int32_t spare;
    std::int64_t duration, origin;
    // Places in the pass's metadata area, by offset: the record never keeps a caller's address.
    std::int32_t gmetaFound;  // 1: the general metadata region is the whole area
    std::int32_t gmetaSize;
    std::int32_t nrtOffset;
    std::int32_t nrtSize;
    std::int32_t xmlCount;
    std::int32_t xmlOffset[3];
    std::int32_t formatKind;
    std::uint8_t resultUmidCopy[32];
    std::int32_t samplingRate[kMxfChannels];
    std::int32_t csClass[kMxfChannels];
    std::int32_t descChannels[kMxfChannels];
    std::int32_t locked[kMxfChannels];
    std::int32_t totalChannels;
    std::uint8_t dropFrame;
    std::uint8_t startTimecode[8];
    std::int32_t ecFlag;
    std::uint8_t created[8], modified[8];
    std::int32_t halfFps, spare2;
    std::int64_t halfDuration, halfOrigin;
};

struct MxfImpResult {
    MxfPackResults pack;
    MxfMetaResults meta;
};

// A captured item: tag and standard width as they would be written back, and the value.
template <int W>
struct MxfCap {
    std::uint8_t found;
    std::uint8_t tag[2];
    std::uint8_t len[2];
    std::uint8_t v[W];
};

template <int W>
struct MxfVal {
    std::uint8_t found;
    std::uint8_t len;
    std::uint8_t v[W];
};

constexpr int kMxfPicItems = 46;  // InstanceUID, LinkedTrackID, SampleRate .. ProfileAndLevel, 8201
constexpr int kMxfAesItems = 13;
constexpr int kMxfGenItems = 10;

struct MxfPictureCaps {
    MxfCap<18> item[kMxfPicItems];
};

struct MxfSoundCaps {
    std::int32_t index;  // next descriptor's entry
    MxfCap<32> item[kMxfChannels][kMxfAesItems];
};

struct MxfPartRec {
    std::int32_t seqid;
    MxfImpInput input;
    MehfClipParam ftrParam;
    MehfClipParam genParam;
    MxfImpResult res;
    std::int32_t code;
    std::int32_t rawCode;
    std::uint8_t status;
    std::uint8_t major[2], minor[2];
    std::uint8_t op[16];
    std::uint8_t ecBatch[200];
    std::int32_t ecBatchLen;
    std::int32_t packFillLen;
    std::uint8_t prefaceUidMade;
    MxfVal<16> prefaceUid;
    MxfVal<8> lastModified;
    MxfVal<8> company;
    MxfVal<16> product;
    MxfVal<8> version;
    MxfVal<16> productUid;
    MxfVal<8> modificationDate;
    MxfVal<32> mpUid;
    std::int32_t mpUidOffset;  // of the first material package UID's bytes in the pass's area
    MxfVal<8> mpCreated, mpModified;
    MxfVal<32> spUid;
    MxfVal<8> spCreated, spModified;
    MxfVal<8> startTimecode;
    MxfVal<1> dropFrame;
    MxfPictureCaps pic;
    MxfSoundCaps generic;  // generic sound descriptors (first kMxfGenItems entries used)
    MxfSoundCaps aes;      // AES3 descriptors
    MxfCap<4> indexSid, bodySid;
    std::int32_t editUnitByteCount;
    std::int32_t ancCount;
    // Pack values kept for the checks after the walk.
    std::uint8_t indexByteCountRaw[8];
    std::int32_t audioKind;
    std::int32_t durationFound;
    std::int32_t originFound;
};

struct MxfSetRec {
    std::uint8_t inKeyTable, parsed, visited, refFlag;
    std::int32_t order;
    std::int32_t kind;
    std::int32_t role;
    const std::uint8_t* klv;
    std::uint32_t klvSize;
    const std::uint8_t* value;
    std::uint32_t valueLen;
    const std::uint8_t* uid;
    std::uint32_t uidLen;
    std::uint16_t refCount;
    std::uint16_t firstRef;  // index into the list's reference records
};

struct MxfRefItem {
    std::int32_t itemId;
    std::uint8_t tag[2];
    std::uint8_t spare[2];
    const std::uint8_t* value;
    std::uint16_t len;
    std::uint16_t target;
};

struct MxfRefTag {
    std::uint16_t tag;
    std::uint8_t refClass;  // 1 single, 2 batch, 3 array
};

struct MxfDynTags {
    std::uint16_t tag[kMxfDynamicItems];
    std::uint8_t found[kMxfDynamicItems];
};

struct MxfStackEntry {
    std::int32_t set;
    std::int32_t child;
};

struct MxfSetList {
    MxfSetRec sets[kMxfMaxSets];
    std::int32_t setCount;
    MxfRefItem refs[kMxfMaxRefs];
    std::int32_t refCount;
    MxfRefTag refTags[kMxfMaxRefTags];
    std::int32_t refTagCount;
    std::uint16_t uidTags[kMxfMaxUidTags];
    std::int32_t uidTagCount;
    MxfDynTags dyn;
    MxfStackEntry stack[kMxfMaxStack];
    std::int32_t stackCount;
};

struct MxfSaveWords {
    std::int32_t rowCount[kMxfTemplateRows];
    std::int32_t variant;
    std::int32_t prefaceVariant;
    std::int32_t saveFlag;
    std::int32_t lengthFinding;
    std::int32_t identFinding;
    std::int32_t countFinding;
    std::int32_t extraSets;
    std::int32_t nrtClass;
    std::int32_t umidFinding;
    std::int32_t lengthAnomaly;
};

struct MxfParseWork {
    std::int32_t passKind;
    std::int32_t lastKind;
    std::int32_t code;  // code of the current parse
    MxfSetList list;
    // In item table order: the table's own tags, the dynamic items' from the primer.
    std::uint16_t localTag[kMxfItemCount];
    std::int32_t kindCount[kMxfMaxKind];
    std::int32_t context;
    std::int32_t ddKind;
    std::int32_t mpTracks;
    std::int32_t mpPerDd[6];
    std::int32_t mpTimecodeComponents;
    std::int32_t aesFixed32;
    std::int32_t editRateClass;
    std::int32_t frameLayout;
    std::int32_t storedWidthClass;
    std::int32_t pictureCodingClass;
    std::int32_t bitRateClass;
    std::int32_t aes3BitsMismatch;
    std::int32_t soundDescriptorsMet;
    std::int32_t parsedAes, parsedGen;
    std::int32_t hmCodec, hmFps, hmEcFlag;
    const std::uint8_t* area;  // the metadata area of the pass
    std::int32_t areaLen;
    // Values of the set being parsed, applied when the set is left (its data definition known).
    std::uint8_t trackEditRate[8];
    std::int32_t trackEditRateFound;
    std::int64_t trackOrigin;
    std::int32_t trackOriginFound;
    std::int64_t setDuration;
    std::int32_t setDurationFound;
    std::int32_t setComponents;
    std::int32_t setDd;
    const std::uint8_t* setStartTimecode;
    std::int32_t setDropFrame;
    std::int32_t durationTaken;
    std::int32_t originTaken;
    std::int32_t soundDuration;
    std::int32_t aesFirstBits;
    std::int32_t aesBitsDiffer;
    MxfSaveWords save;
    // The item the pass's error refused, for whoever explains the refusal (0: none named).
    std::int32_t refusedItem;
    std::int32_t refusedMissing;
    std::int32_t refusedLength;  // the value's own length
    std::uint8_t refusedValue[18];  // its first bytes
};

struct MxfImpModInfo {
    MxfPartRec header;
    MxfPartRec footer;
    MxfPartRec general;
    std::int32_t selected;
    MxfParseWork work;
    MxfImpInput input;
    MxfImpResult result;
    std::int32_t resultCode;
    std::int32_t footerPackRawCode;
};

// Creation inputs (set by the glue before every creation call) and the creation area.
// An output area the glue hands over must hold 65,536 bytes; its address is cleared when the
// creation call returns, so the record keeps no caller's address.
struct MehfOutArea {
    std::uint8_t* adrs;
    std::int32_t size;
};

struct MehfCreateInputs {
    std::int32_t regenTimecode;
    std::int64_t startTimecode, tcDuration;
    std::int32_t dropFrame;
    std::int32_t videoClipEnd;
    std::uint8_t videoUmid[32];
    MehfOutArea video;
    std::int32_t closedGop;
    std::int64_t videoEssenceSize;
    std::int32_t audioChannels;
    std::uint8_t audioUmid[kMxfChannels][32];
    MehfOutArea audio[kMxfChannels];
    std::int32_t audioFormat[kMxfChannels];
    std::int64_t audioEssenceSize[kMxfChannels];
    std::uint8_t subUmid[32];
    MehfOutArea sub;
    std::int32_t subAspect;
    std::int64_t subEssenceSize;
    std::int64_t subStartTimecode, subTcDuration;
    std::int32_t subDropFrame;
    std::uint8_t subCreated[8], subModified[8];
    MehfOutArea gmetaOut;
    std::int32_t rtMetaType;
    // The NRT item inside the held general metadata region, by offset (size 0: none); the judges set it.
    std::int32_t nrtOffset, nrtSize;
};

// What the creation module reads: the creation inputs and the common fields they go with.
struct MxfCreInputs {
    std::int32_t umidKind, fps, videoCodec, aspect, halfFps;
    std::uint8_t resultUmid[32], callerUmid[32];
    std::int64_t duration, origin, halfDuration, halfOrigin;
    std::uint8_t pkgCreated[8], pkgModified[8];
    std::uint8_t prefaceUid[16];
    std::int32_t gmetaRegHeld, gmetaRegSize;
    MehfCreateInputs x;
};

struct MehfCreationState {
    MxfCreInputs in;
    std::uint8_t videoFp[32], audioFp[kMxfChannels][32], subFp[32];
    std::uint8_t uidBase[16];
    std::uint8_t uids[88][16];
    std::int32_t seqid, channel, trackCounter, soundTrackCounter, soundDescCounter;
    std::int32_t lenVideo, lenAudio[kMxfChannels], lenSub, lenBim;
    std::int32_t gmetaOutSize;  // of the held region kept for the new file (0: none)
    std::int32_t walkFailed;
};

struct MehfCreationArea {
    MehfCreationState s;
    std::uint8_t spare[30000 - sizeof(MehfCreationState)];
};
static_assert(sizeof(MehfCreationArea) == 30000, "creation area");

struct MehfCommon {
    std::int32_t creationTime[9];
    std::int32_t umidKind;
    std::uint8_t resultUmid[32];
    std::uint8_t callerUmid[32];
    std::int32_t fps;
    std::int64_t duration;
    std::int64_t origin;
    std::uint8_t pkgCreated[8];
    std::uint8_t pkgModified[8];
    std::int32_t videoCodec;
    std::int32_t aspect;
    std::int32_t halfFps;
    std::int64_t halfDuration, halfOrigin;
    std::int32_t gmetaRegHeld;  // 1: the region is in the record's held bytes (mehfHeldRegion)
    std::int32_t gmetaRegSize;
    const std::uint8_t* genAreaAdrs;
    std::int32_t genAreaSize;
    std::uint8_t* srcAdrs;
    std::int32_t srcSize;
    std::uint64_t footerPosition;
    std::int32_t headerByteCount, indexByteCount;
    std::int32_t partitionTotal;
    std::int32_t bitsPerSample[kMxfChannels];
    std::int32_t audioChannels;
    std::int32_t editUnitByteCount;
    std::int32_t xmlCount;
    std::int32_t xmlOffset[3];  // in the record's held bytes (mehfHeldNrtItem)
    std::uint8_t dropFrame;
    std::uint8_t startTimecode[8];
    std::int32_t ecFlag;
    std::int32_t runIn;
    std::uint64_t kag;
    std::int32_t formatKind;
    std::uint8_t resultUmidCopy[32];
    std::int32_t samplingRate[kMxfChannels];
    std::int32_t csClass[kMxfChannels];
    std::int32_t descChannels[kMxfChannels];
    std::int32_t locked[kMxfChannels];
    std::int32_t totalChannels;
    std::uint8_t prefaceUid[16];
    std::int32_t headerImportValid;
    MxfPartRec headerRecordCopy;
    MehfCreateInputs create;
    std::int32_t lastResult;
};

struct MehfCreationOutput {
    std::uint8_t other[8];
    std::uint8_t mpUmid[32];
    std::uint8_t trackUmid[8][32];
    std::uint8_t fpUmid[32];
    std::uint8_t srcMpUid[32];
    std::uint8_t srcSpUid[32];
};

// The source bytes the common area refers to after an import, owned by the record (see README).
constexpr std::int32_t kMehfHeldCapacity = 1 << 20;
struct MehfHeldBytes {
    std::int32_t size;
    std::uint8_t bytes[kMehfHeldCapacity];
};

// Areas in this order; the creation area is the creation side's own.
struct _MehfInfo {
    MehfCommon common;
    MehfCreationArea creation;
    MxfImpModInfo imp;
    MehfCreationOutput out;
    MehfHeldBytes held;

    // Every clip makes a few records of over a megabyte each: freed ones wait for the next instead
    // of going back to the system (memory contents are not kept: a record is cleared as before).
    static void* operator new(std::size_t size);
    static void operator delete(void* record) noexcept;
};
static_assert(std::is_trivially_copyable<_MehfInfo>::value, "the record is copied as one block");

// The held bytes past their size are never read, so a record is cleared and copied without them:
// the pages of that unused area, most of the record, are then never touched.
constexpr std::size_t kMehfFrontBytes = offsetof(_MehfInfo, held) + offsetof(MehfHeldBytes, bytes);

// Clears the record from byte `from` on; its held bytes are then empty.
inline void clearMehfInfo(_MehfInfo& info, std::size_t from = 0) {
    if (from < kMehfFrontBytes) std::memset(reinterpret_cast<std::uint8_t*>(&info) + from, 0, kMehfFrontBytes - from);
}

inline void copyMehfInfo(_MehfInfo& to, const _MehfInfo& from) {
    const auto held = static_cast<std::size_t>(std::clamp(from.held.size, 0, kMehfHeldCapacity));
    std::memmove(static_cast<void*>(&to), &from, kMehfFrontBytes + held);
}

// A cleared record.
inline std::unique_ptr<_MehfInfo> newMehfInfo() {
    std::unique_ptr<_MehfInfo> info(new _MehfInfo);
    clearMehfInfo(*info);
    return info;
}
