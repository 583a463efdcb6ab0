#pragma once
// The INDEX record, the alias list applied onto it, the disc metadata record and the SMIL edit
// list: their records, allocate/free/insert and UMID-search operations and their parse entries.
// UMIDs here are the 22-byte form: bytes 10..31 of a 32-byte basic UMID.

#include <cstdint>

#include "writer/metalib/meta_ll.h"
#include "writer/metalib/meta_nrt.h"
#include "writer/metalib/meta_result.h"

constexpr int kIdxUmidSize = 22;
constexpr int kIdxLookupBuckets = 256;
constexpr int kIdxRefIdMapSize = 14;
constexpr int kIdxTextSize = 256;

struct IdxMaterial {
    std::uint8_t umid[kIdxUmidSize];
    std::uint32_t codec;
    std::uint32_t headerSize;
    // Audio materials only.
    std::uint32_t channel;
    char* file;
    std::uint32_t trackDst;
    std::uint32_t type;
    IdxMaterial* next;
    std::uint32_t begin;  // first frame of the material in its file
};

enum : std::uint32_t { IDX_FILE_NRT = 2, IDX_FILE_PICTURE_POINTER = 3 };
struct IdxFileEntry {
    IdxFileEntry* next;
    std::uint32_t kind;
    char* file;
};

struct IdxClipInfo {
    std::uint32_t fps;
    std::uint32_t aspectRatio;
    std::uint32_t dur;
    std::uint8_t referIdMap[kIdxRefIdMapSize];
    IdxMaterial* video;
    IdxMaterial* subStream;
    IdxMaterial* audio;  // singly linked
    IdxMaterial* rtMeta;
    IdxFileEntry* files;
    char* file;
    std::uint8_t useFlag;
    std::uint32_t number;  // written as C and four digits
    std::uint32_t ch;      // 0..8
    std::uint16_t referenceCount;
    std::int16_t reserved;
    std::uint32_t playable;  // 1 false, 2 true
    std::uint32_t kind;      // 1 clip, 2 component
    char* alias;             // at most 58 characters, or null
};

// Also the component entry.
struct IdxClip {
    std::uint8_t umid[kIdxUmidSize];
    IdxClip* prev;
    IdxClip* next;
    std::uint8_t useFlag;
    std::uint32_t duration;
    IdxClipInfo* info;
};
using IdxComponent = IdxClip;

constexpr std::uint32_t kIdxItemBlockSize = 32;
constexpr int kIdxEdlFpsSlots = 9;
constexpr int kIdxEdlCodecSlots = 26;
struct IdxItemBlock {
    IdxItemBlock* next;
    char* text;
    std::uint8_t spare[kIdxItemBlockSize - 2 * sizeof(void*)];
};

struct IdxEditlist {
    IdxEditlist* prev;
    IdxEditlist* next;
    std::uint8_t umid[kIdxUmidSize];
    std::uint8_t useFlag;
    IdxItemBlock* items;
    std::int32_t itemCount;
    std::uint32_t fps;
    std::uint32_t dur;
    char* file;
    char* alias;
    std::uint32_t number;
    IdxFileEntry* files;  // singly linked, kinds IDX_FILE_*
    std::uint32_t fpsList[kIdxEdlFpsSlots];  // first entry: the edit list's rate
    std::uint32_t videoCodecList[kIdxEdlCodecSlots];
    std::int32_t videoCodecCount;
    std::uint32_t state720p;  // 0 no 720p rate, 1 all 720p, 2 mixed or odd
    std::int32_t editlistId;
    struct SmiEditlist* smil;  // attached by the post-processing, not owned
};

struct IdxIndex {
    // Document area.
    char* clipTablePath;
    char* editlistTablePath;
    char* componentTablePath;
    char* qarinIdRef;
    std::int32_t indexNamespaceVersion;
    std::int32_t libNamespaceVersion;
    IdxClip* clips;
    IdxEditlist* editlists;
    IdxComponent* components;
    std::int32_t clipsInUse;
    std::int32_t editlistsInUse;
    std::int32_t componentsInUse;
    MetaLL* clipLookup;  // kIdxLookupBuckets lists each, optional
    MetaLL* editlistLookup;
    MetaLL* componentLookup;
};

// ---- SMIL edit list ----

enum : std::uint32_t {
    SMI_FLAG_CHANNELS = 0xFF,
    SMI_FLAG_ALL_AUDIO = 0x100,
    SMI_FLAG_VIDEO = 0x200,
    SMI_FLAG_SUBSTREAM = 0x400,
    SMI_FLAG_METASTREAM = 0x800,
    SMI_FLAG_WHOLE_CLIP = 0x8000,
};

struct SmiSoundLevel {
    std::uint32_t unit;  // 1 percent, 2 dB
    std::int32_t whole;
    std::int32_t hundredths;
};

struct SmiLevel {
    std::uint32_t kind;
    std::int32_t values[8];
};

constexpr int kSmiChannels = 16;
struct SmiEditItem {
    SmiEditItem* prev;
    SmiEditItem* next;
    std::uint32_t clipBegin;
    std::uint32_t clipEnd;
    std::uint32_t duration;  // min(clipEnd - clipBegin, end - begin)
    std::uint32_t begin;
    std::uint32_t end;
    IdxClipInfo* clipInfo;
    char* src;
    char* type;
    char* header;
    SmiLevel* level;
    std::uint8_t channelMap[kSmiChannels];  // destination channel n takes source channel map[n - 1]
    std::uint8_t umid[kIdxUmidSize];
    std::uint32_t clipBeginKind;  // SMIL time-value kinds 2..8
    std::uint32_t clipEndKind;
    std::uint32_t beginKind;
    std::uint32_t flags;  // SMI_FLAG_*
    char* id;
    char* title;
    char* alt;
    SmiSoundLevel* soundLevel;
};

constexpr std::uint32_t kSmiSliceSize = 416;
constexpr int kSmiSliceItems = 40;
constexpr int kSmiSliceTexts = 10;
struct SmiSliceEntry {
    std::uint32_t kindBit;
    std::uint32_t clipKind;
    std::uint32_t flags;
    std::uint32_t clipNumber;
    std::uint32_t sourceStart;
    std::uint32_t first;  // 2 when the item starts at the slice start
    std::uint32_t last;   // 2 when the item ends at the slice end
    IdxClipInfo* clipInfo;
    SmiSoundLevel level;
};

enum { SMI_SLICE_VIDEO = 8, SMI_SLICE_METASTREAM = 9, SMI_SLICE_ENTRIES = 10 };
constexpr int kSmiSliceItemMax = 10;

struct SmiSlice {
    SmiEditItem* items[kSmiSliceItems];
    std::int32_t itemCount;
    std::uint32_t begin;
    std::uint32_t end;
    char* texts[kSmiSliceTexts];
    SmiSliceEntry entries[SMI_SLICE_ENTRIES];  // audio channels 1..8, video, metastream
    std::uint32_t mask;  // bit n-1 audio channel n, bit 9 video, bit 11 metastream
};

struct SmiEditlist {
    SmiEditItem* items;
    MetaLL slices;  // SmiSlice, no maximum
    std::uint32_t fps;
    std::uint32_t dur;
    std::int32_t edlNamespaceVersion;
    std::int32_t libNamespaceVersion;
    std::uint32_t listKind;  // 2 take information, otherwise edit list
    std::uint8_t componentCh[8];
    std::uint32_t audioChannels;
    std::uint8_t umid[32];  // the list's own basic UMID, from the root's umid attribute
};

// ---- disc metadata ----

struct DmtSubTitle {
    DmtSubTitle* next;
    std::uint8_t* title;  // kNrtTitleSize bytes
};

struct DmtKeyFrame {
    std::uint32_t clipNumber;  // 0: no clipId
    std::uint8_t umid[32];     // zero first word: absent
    char* uri;
    std::uint32_t frameCountDouble;  // 2: written doubled
    std::uint32_t frameCount;
};

struct DmtUserDate {
    DmtUserDate* next;
    char* type;
    char* value;
};

constexpr std::int32_t kDmtUserDiscIdSize = 128;
struct DmtDiscMeta {
    char qarinIdRef[68];
    char initializedDate[kNrtDateTimeSize];
    std::uint8_t* mainTitle;  // kNrtTitleSize bytes
    DmtSubTitle* subTitle;
    DmtKeyFrame* discKeyFrame;
    DmtUserDate* userSpecificDate;
    char userDiscId[kDmtUserDiscIdSize];
    char* description;
    std::int32_t discMetaNamespaceVersion;
    std::int32_t libNamespaceVersion;
};

// ---- parse entries ----

constexpr int kIdxInvalidClipBytes = 151;
constexpr int kIdxInvalidListBytes = 13;
// The INDEX form of the error info (188 bytes); the first two words as MetaErrorInfo.
struct MetaIndexErrorInfo {
    std::int32_t line;
    std::int32_t status;
    std::uint8_t invalidClips[kIdxInvalidClipBytes];
    std::uint8_t invalidEditlists[kIdxInvalidListBytes];
    std::uint8_t invalidComponents[kIdxInvalidListBytes];
};

std::int32_t ParseIndex(const char* text, std::int32_t length, IdxIndex** out, MetaParserHandle* handle,
                        MetaIndexErrorInfo* errorInfo);
// The same with the most clips the index may hold (the volume's own limit); entries beyond it
// are dropped with a warning.
std::int32_t ParseIndex(const char* text, std::int32_t length, IdxIndex** out, MetaParserHandle* handle,
                        MetaIndexErrorInfo* errorInfo, std::int32_t clipLimit);
std::int32_t ParseAliasList(const char* text, std::int32_t length, IdxIndex* index, MetaParserHandle* handle,
                            MetaErrorInfo* errorInfo);
std::int32_t ParseDiscMeta(const char* text, std::int32_t length, DmtDiscMeta** out, MetaParserHandle* handle,
                           MetaErrorInfo* errorInfo);
std::int32_t ParseEditlist(const char* text, std::int32_t length, SmiEditlist** out, MetaParserHandle* handle,
                           MetaErrorInfo* errorInfo);

// ---- record operations ----

std::int32_t idxAllocIndex(IdxIndex** out);
std::int32_t idxFreeIndex(IdxIndex* index);
std::int32_t idxAllocateClip(IdxIndex* index, IdxClip* after, IdxClip** out);
std::int32_t idxAllocateComponent(IdxIndex* index, IdxComponent* after, IdxComponent** out);
std::int32_t idxAllocateEditList(IdxIndex* index, IdxEditlist* after, IdxEditlist** out, std::int32_t itemCount);
std::int32_t idxFreeClip(IdxIndex* index, IdxClip* entry);
std::int32_t idxFreeComponent(IdxIndex* index, IdxComponent* entry);
std::int32_t idxFreeEditlist(IdxIndex* index, IdxEditlist* entry);
std::int32_t idxAllocateMedia(IdxMaterial** out);
std::int32_t idxClearUseFlags(IdxIndex* index);
std::int32_t idxInsertEntry(SmiEditItem** head, SmiEditItem* after, SmiEditItem** out);

std::int32_t smiAllocEditlist(SmiEditlist** out);
std::int32_t smiFreeEditlist(SmiEditlist** out);
std::int32_t smiAllocSlice(MetaLL* list, std::int32_t position, SmiSlice** out);

std::int32_t dmtAllocDiscMeta(DmtDiscMeta** out);
std::int32_t dmtFreeDiscMeta(DmtDiscMeta* meta);
std::int32_t dmtAllocateTitle(DmtDiscMeta* meta);
std::int32_t dmtFreeTitle(DmtDiscMeta* meta);
std::int32_t dmtAllocKeyFrame(DmtDiscMeta* meta);
std::int32_t dmtFreeKeyFrame(DmtDiscMeta* meta);
std::int32_t dmtFreeSubTitles(DmtDiscMeta* meta, DmtSubTitle* after);
std::int32_t dmtFreeUserDates(DmtDiscMeta* meta, DmtUserDate* after);

std::int32_t metaParseVersionText(const char* text, std::int32_t* major, std::int32_t* minor);

std::int32_t idxFindByUmid(IdxIndex* index, const std::uint8_t* umid22, IdxClipInfo** info, IdxMaterial** material,
                           IdxMaterial** audio);
std::int32_t idxFindEditlistByUmid(IdxIndex* index, const std::uint8_t* umid22, IdxEditlist** out);
std::int32_t idxFindComponentByUmid(IdxIndex* index, const std::uint8_t* umid22, IdxClipInfo** info,
                                    IdxMaterial** material, IdxMaterial** audio);
