/*
 * Holds the values that describe one clip, together with its raw header blocks and its parsed
 * document. Setters store a value and answer a status, 0 for success; getters hand back whatever
 * is stored, so defaults and set values look alike there. Some setters touch or need others:
 * setType also fills the metadata list, and setUmidMode has an effect only after setClipParam. The
 * Ex class adds per-file sizes, change lists and a separate set of disc audio values. The free
 * functions at the end translate codes for the header/footer engine and derive rates and limits
 * from them.
 */
#pragma once
// The description of one clip that every writer subsystem shares. Every value carries a valid
// flag set by its setter, so a reader can tell a stated value from a default.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include "writer/metafiles/clip_param.h"

// Both types stay incomplete here, so this header can hold them only through pointers. The
// constructors, assignment and destructor of the base class are defined out of line because
// destroying the owned _MehfInfo needs its full definition.
struct _MehfInfo;
struct NrtMeta;

namespace MasterMetadata {

// The default is 0/0, so check the denominator before dividing by it.
struct MXFRational {
    std::int32_t numerator = 0;
    std::int32_t denominator = 0;
};

// The all-zero default is not a calendar date, which lets it stand for a time that could not be
// read.
struct MXFTimestamp {
    std::uint16_t year = 0;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0, quarterMs = 0;
};
// Two bytes of year and six single bytes leave no padding. A further field would change the size
// and stop the build here.
static_assert(sizeof(MXFTimestamp) == 8, "timestamp layout");

// A plain pointer and size without a destructor. Copying this struct copies only the pointer; it
// is the master record's copy operations that give each record its own block.
struct DataArea {
    std::uint8_t* data = nullptr;
    std::int32_t size = 0;
};

// Borrowed text: the characters must outlive the call that reads them. The length counts wide
// characters without the terminator, so L"<ok1/>" has length 6.
struct XmlTextEntry {
    const wchar_t* text = nullptr;
    std::int32_t length = 0;
};
// The count is stated apart from the list and can be larger than it, so a loop must stop at the
// smaller of count and entries.size().
struct XmlTextData {
    std::int32_t count = 0;
    std::vector<XmlTextEntry> entries;
};

// The owner keeps the record alive, so hold on to it for as long as the raw pointer is in use.
// Copies of a master record share one NrtMeta: a change made through one copy shows in the others.
struct _NrtMetaData {
    std::int32_t length = 0;
    NrtMeta* record = nullptr;
    std::shared_ptr<NrtMeta> owner;
};

// The byte count follows the vector, not the flag, so check bytes.size() before indexing. The
// default body UMID of a new master record has 32 bytes.
struct UMID {
    std::int32_t extended = 0;  // 1: extended
    std::vector<std::uint8_t> bytes;
};

// These enums name no enumerators. The fixed underlying type makes any 32-bit code a legal value,
// so unknown codes can be carried along; they compare directly with integers, but an integer needs
// an explicit conversion such as VideoCodecType{7}.
enum FpsType : std::int32_t {};
enum VideoCodecType : std::int32_t {};
enum QORVAMetadataType : std::int32_t {};
enum QORVARTMetaType : std::int32_t {};

// Set as a whole through setRTMetaType, so the code and its text change together.
struct RTMetaType {
    QORVARTMetaType type{};
    wchar_t unknown[86]{};
};

// Differs from RTMetaType in that setMetaType passes only the code; the text is read on its own
// through getMetaUnknownType.
struct MetaEntry {
    QORVAMetadataType type{};
    wchar_t unknown[32]{};
};

// A non-real-time text parser: a record, or null when the text does not parse.
using NrtParser = std::function<std::shared_ptr<NrtMeta>(const wchar_t* text, std::int32_t length)>;
// Tests only, through testing/writeraccess/master_meta_access.h: a parser in place of the metadata
// library's.
class NrtParserTestHooks {
    // The setter is private, so only the test access struct can reach it. It is static as well: a
    // replaced parser applies to every record in the process until it is set back.
    friend struct MasterMetadataTestAccess;
    // Null restores the library's parser.
    static void setParser(NrtParser parser);
};

// The answer of setDuration to a negative value other than -1, for example -2.
inline constexpr std::uint32_t kInvalidDuration = 0x88000014;
// The answer of setNRTMetaData when no text was accepted, an empty list included.
inline constexpr std::uint32_t kNrtNotParsed = 0x88000003;
// The largest unsigned 32-bit value, held in 64 bits so that it stays positive and cannot be
// mistaken for the -1 that getDuration answers for an invalid duration.
inline constexpr std::int64_t kMissingDuration = 4294967295LL;

// Pointers and references from the getters lead into the record itself, so they must not outlive
// it. Setters with array parameters cannot check the length: the caller must supply at least the
// number of elements written in the declaration.
class TRUVKOBMasterMetadata {
public:
    // A new record is not all zero: the first major byte is 1, closed GOP is true and the B
    // picture count is 2, for example. The valid flags, not the values, tell whether something was
    // set.
    TRUVKOBMasterMetadata();
    TRUVKOBMasterMetadata(const TRUVKOBMasterMetadata& other);
    // Assigning a record to itself must leave its data blocks intact, so an implementation cannot
    // release the old blocks before it has looked at the source.
    TRUVKOBMasterMetadata& operator=(const TRUVKOBMasterMetadata& other);
    virtual ~TRUVKOBMasterMetadata();

    const std::uint8_t* getMajor() const { return m_major; }
    std::uint32_t setMajor(const std::uint8_t v[2]);
    const std::uint8_t* getMinor() const { return m_minor; }
    std::uint32_t setMinor(const std::uint8_t v[2]);
    bool getDropFrame() const { return m_dropFrame; }
    std::uint32_t setDropFrame(bool v);
    const std::uint8_t* getMaterialPackageUID() const { return m_materialPackageUID; }
    std::uint32_t setMaterialPackageUID(const std::uint8_t v[32]);
    // The storage is exactly four units, so a terminator is not assured. Read it with a limit of 4
    // and not as a string.
    const char16_t* getCompanyName() const { return m_companyName; }
    std::uint32_t setCompanyName(const char16_t v[4]);
    const char16_t* getProductName() const { return m_productName; }
    std::uint32_t setProductName(const char16_t* v);  // keeps 2 units
    const char16_t* getVersionString() const { return m_versionString; }
    std::uint32_t setVersionString(const char16_t* v);  // keeps 2 units
    const MXFTimestamp& getCreationDate() const { return m_creationDate; }
    std::uint32_t setCreationDate(const MXFTimestamp& v);
    const MXFTimestamp& getModifiedDate() const { return m_modifiedDate; }
    std::uint32_t setModifiedDate(const MXFTimestamp& v);
    // A stored 0 or -1 becomes the missing-duration value; another negative answers -1.
    std::int64_t getDuration();
    // Accepts -1 as a way to say that the duration is missing. A value such as -2 answers
    // kInvalidDuration but still replaces the stored one, so getDuration answers -1 afterwards.
    std::uint32_t setDuration(std::int64_t v);
    // Tells only that a duration was stored, not that it is usable: it is still true after a
    // refused -2.
    bool getDuration_valid() const { return m_valid.duration != 0; }
    bool getPlayable() const { return m_playable; }
    std::uint32_t setPlayable(bool v);
    const std::uint8_t* getVideoUmid() const { return m_videoUmid; }
    std::uint32_t setVideoUmid(const std::uint8_t v[32]);
    VideoCodecType getType() const { return m_type; }
    // Also fills the metadata list for known types: type 7 gives two entries, the second with code
    // 2, and type 1 gives one. Types 0 and 29 leave the list unmarked. Set the type before making
    // changes to the list by hand.
    std::uint32_t setType(VideoCodecType v);
    FpsType getFps() const { return m_fps; }
    std::uint32_t setFps(FpsType v);
    const MXFRational& getAspectRatio() const { return m_aspectRatio; }
    std::uint32_t setAspectRatio(const MXFRational& v);
    std::int64_t getVideoClipBegin() const { return m_videoClipBegin; }
    std::uint32_t setVideoClipBegin(std::int64_t v);
    std::int64_t getVideoClipEnd() const { return m_videoClipEnd; }
    std::uint32_t setVideoClipEnd(std::int64_t v);
    std::int64_t getBNumBeforeI() const { return m_bNumBeforeI; }
    std::uint32_t setBNumBeforeI(std::int64_t v);
    bool getSingleSequence() const { return m_singleSequence; }
    std::uint32_t setSingleSequence(bool v);
    bool getConstantBFrames() const { return m_constantBFrames; }
    std::uint32_t setConstantBFrames(bool v);
    bool getLowDelay() const { return m_lowDelay; }
    std::uint32_t setLowDelay(bool v);
    bool getClosedGOP() const { return m_closedGOP; }
    std::uint32_t setClosedGOP(bool v);
    bool getIdenticalGOP() const { return m_identicalGOP; }
    std::uint32_t setIdenticalGOP(bool v);
    std::uint16_t getMaxGOP() const { return m_maxGOP; }
    std::uint32_t setMaxGOP(std::uint16_t v);
    std::uint16_t getBPictureCount() const { return m_bPictureCount; }
    std::uint32_t setBPictureCount(std::uint16_t v);
    std::uint8_t getProfileAndLevel() const { return m_profileAndLevel; }
    std::uint32_t setProfileAndLevel(std::uint8_t v);
    bool getHalfVerticalResolution() const { return m_halfVerticalResolution; }
    std::uint32_t setHalfVerticalResolution(bool v);
    const MXFRational& getAudioSamplingRate() const { return m_audioSamplingRate; }
    std::uint32_t setAudioSamplingRate(const MXFRational& v);
    std::uint32_t getChNum() const { return m_chNum; }
    std::uint32_t setChNum(std::uint32_t v);
    std::uint32_t getQuantizationBits() const { return m_quantizationBits; }
    std::uint32_t setQuantizationBits(std::uint32_t v);
    // Channel indexes are below 8; the caller keeps them there.
    const std::uint8_t* getFixedChannelStatusData(int channel) const { return m_fixedChannelStatus[channel]; }
    std::uint32_t setFixedChannelStatusData(const std::uint8_t v[24], int channel);
    const std::uint8_t* getAudioUmid(int channel) const { return m_audioUmid[channel]; }
    std::uint32_t setAudioUmid(const std::uint8_t v[32], int channel);
    const std::uint8_t* getSubStreamUmid() const { return m_subStreamUmid; }
    std::uint32_t setSubStreamUmid(const std::uint8_t v[32]);
    std::int64_t getSubStreamClipBegin() const { return m_subStreamClipBegin; }
    std::uint32_t setSubStreamClipBegin(std::int64_t v);
    std::uint32_t getMetaNumber() const { return m_metaNumber; }
    std::uint32_t setMetaNumber(std::uint32_t v);
    // Entry indexes are below 3.
    QORVAMetadataType getMetaType(int index) const { return m_meta[index].type; }
    const wchar_t* getMetaUnknownType(int index) const { return m_meta[index].unknown; }
    std::uint32_t setMetaType(QORVAMetadataType v, int index);
    QORVARTMetaType getRTMetaType() const { return m_rtMetaType.type; }
    const wchar_t* getRTMetaUnknownType() const { return m_rtMetaType.unknown; }
    std::uint32_t setRTMetaType(const RTMetaType& v);
    // The bytes 1 to 8 passed to the setter lie in memory as 8 to 1. On a little-endian machine
    // the integer therefore reads 0x0102030405060708, with the first byte passed as the most
    // significant.
    std::uint64_t getStartTimecode() const { return m_startTimecode; }
    // The 8 bytes are kept in reverse order.
    std::uint32_t setStartTimecode(const std::uint8_t v[8]);
    // A plain pointer to a work record, held apart from the header record below, which this object
    // owns and which setHeaderMehfInfo takes by reference.
    _MehfInfo* getMehfInfo() const { return m_mehfInfo; }
    std::uint32_t setMehfInfo(_MehfInfo* info);
    // Null until a header's work record was stored.
    const _MehfInfo* getHeaderMehfInfo() const { return m_headerMehfInfo.get(); }
    std::uint32_t setHeaderMehfInfo(const _MehfInfo& info);
    // Returns by value, so the caller's copy of the owner keeps the parsed record alive even after
    // this object is gone.
    _NrtMetaData getNRTMetaData() const;
    // The first text that parses is kept; later calls change nothing.
    std::uint32_t setNRTMetaData(const XmlTextData& texts);
    std::uint64_t getDiLength() const { return m_diLength; }
    std::uint32_t setDiLength(std::uint64_t v);
    const DataArea& getHeaderData() const { return m_headerData; }
    // Replaces the earlier block together with its size. Fetch getHeaderData again after this call
    // instead of keeping the old pointer.
    std::uint32_t setHeaderData(const std::uint8_t* data, std::int32_t size);
    const DataArea& getGmData() const { return m_gmData; }
    std::uint32_t setGmData(const std::uint8_t* data, std::int32_t size);
    bool isValidGmData() const { return m_valid.gmData != 0; }

    std::uint32_t setClipParam(const _Clip_Param& param);
    // Has no effect until setClipParam has stored a parameter set: on a new record the mode stays
    // at its default 1. Afterwards it changes the mode and leaves the other parameters, such as
    // the audio modes, as they were.
    std::uint32_t setUmidMode(_NORL_UMID_MODE mode);
    _NORL_NAMING_MODE getNamingMode() const { return m_clipParam.namingMode; }
    // The index goes to the array unchecked, so the caller must keep it in range.
    _NORL_AudioMode getAudioMode(int pair) const { return m_clipParam.audioMode[pair]; }
    _NORL_TCMode getTCMode() const { return m_clipParam.tcMode; }
    _NORL_DFNDFMode getDFNDFMode() const { return m_clipParam.dfndfMode; }
    // Never null, because it is the address of a member. The valid flag for the clip parameters
    // tells whether the content was supplied.
    const _NORL_OwnerInfo* getOwnerInfo() const { return &m_clipParam.ownerInfo; }
    _NORL_DATA_ITEM_MODE getDataItemMode() const { return m_clipParam.dataItemMode; }
    _NORL_2kAlignMode get2kAlignMode() const { return m_clipParam.alignMode2k; }
    std::uint32_t getRecInhibitMode() const { return m_clipParam.recInhibitMode; }
    _NORL_QarinHiddenMode getQarinHiddenMode() const { return m_clipParam.qarinHiddenMode; }
    const std::uint8_t* getModelName() const { return m_clipParam.modelName; }
    const std::uint8_t* getSerialNo() const { return m_clipParam.serialNo; }
    const std::uint8_t* getNorlVersion() const { return m_clipParam.norlVersion; }
    NORL_MixedRecordingMode getMixedRecordingMode() const { return m_clipParam.mixedRecordingMode; }
    bool getRecordTESK() const { return m_clipParam.recordTESK; }
    bool getSECDeleteMode() const { return m_clipParam.secDeleteMode; }
    _NORL_UMID_MODE getUmidMode() const { return m_clipParam.umidMode; }

    const UMID& getBodyUmidOrigin() const { return m_bodyUmidOrigin; }
    std::uint32_t setBodyUmidOrigin(const UMID& v);

    // Valid flags of the values that have one; 1 once set.
    struct Valid {
        // Channel values have one flag for each of the 8 channels and metadata types one for each
        // of the 3 entries. The work record pointers and the body UMID have no flag here; for the
        // header record a null pointer takes that part.
        std::int32_t major, minor, dropFrame, materialPackageUID, companyName, productName, versionString,
            creationDate, modifiedDate, duration, playable, videoUmid, type, fps, aspectRatio, videoClipBegin,
            videoClipEnd, bNumBeforeI, singleSequence, constantBFrames, lowDelay, closedGOP, identicalGOP, maxGOP,
            bPictureCount, profileAndLevel, halfVerticalResolution, audioSamplingRate, chNum, quantizationBits,
            fixedChannelStatus[8], audioUmid[8], subStreamUmid, subStreamClipBegin, metaNumber, metaType[3],
            rtMetaType, startTimecode, nrt, diLength, headerData, gmData, clipParam;
    };
    const Valid& valid() const { return m_valid; }

private:
    // The scalar members below have no initialisers of their own, so a new one must be given its
    // value during construction. It must also be added to the handwritten copy operations, or
    // copies will lose it.
    void initValid();
    void init();
    void copyFrom(const TRUVKOBMasterMetadata& other);
    static void setArea(DataArea& area, const std::uint8_t* data, std::int32_t size);

    // Static, so one lock serves every record in the process. Even reading a duration can be a
    // write, since getDuration replaces a stored 0 or -1; that is also why it is not const.
    static std::mutex g_CsDuration;

    std::uint8_t m_major[2];
    std::uint8_t m_minor[2];
    bool m_dropFrame;
    std::uint8_t m_materialPackageUID[32];
    char16_t m_companyName[4];
    char16_t m_productName[4];
    char16_t m_versionString[4];
    MXFTimestamp m_creationDate;
    MXFTimestamp m_modifiedDate;
    std::int64_t m_duration;
    bool m_playable;
    std::uint8_t m_videoUmid[32];
    VideoCodecType m_type;
    FpsType m_fps;
    MXFRational m_aspectRatio;
    std::int64_t m_videoClipBegin;
    std::int64_t m_videoClipEnd;
    std::int64_t m_bNumBeforeI;
    bool m_singleSequence, m_constantBFrames, m_lowDelay, m_closedGOP, m_identicalGOP;
    std::uint16_t m_maxGOP;
    std::uint16_t m_bPictureCount;
    std::uint8_t m_profileAndLevel;
    bool m_halfVerticalResolution;
    MXFRational m_audioSamplingRate;
    std::uint32_t m_chNum;
    std::uint32_t m_quantizationBits;
    std::uint8_t m_fixedChannelStatus[8][24];
    std::uint8_t m_audioUmid[8][32];
    std::uint8_t m_subStreamUmid[32];
    std::int64_t m_subStreamClipBegin;
    std::uint32_t m_metaNumber;
    MetaEntry m_meta[3];
    RTMetaType m_rtMetaType;
    std::uint64_t m_startTimecode;
    _MehfInfo* m_mehfInfo;
    // The work record is large: held apart so that a record without one stays small.
    std::unique_ptr<_MehfInfo> m_headerMehfInfo;
    _NrtMetaData m_nrt;
    std::uint64_t m_diLength;
    DataArea m_headerData;
    DataArea m_gmData;
    // The source for the group of mode getters above, from getNamingMode to getUmidMode.
    _Clip_Param m_clipParam;
    UMID m_bodyUmidOrigin;
    bool m_unusedFlag;
    Valid m_valid;
};

// Fixed-size raw entries, 48 bytes for a basic change and 24 for the others, so the vectors can be
// copied without further care.
struct MasterMetadataExLists {
    std::vector<std::array<std::uint8_t, 48>> basicUmidChanges;
    std::vector<std::array<std::uint8_t, 24>> umidWhenChanges, umidWhereChanges, umidWhoChanges;
};

struct PicturePointerTable {
    // Starts at 1, so an empty table is not the same as one filled with zeros.
    std::int32_t flag = 1;
    std::vector<std::array<std::uint8_t, 24>> entries;
};

// Output files in order: video, eight audio channels, sub-stream, real-time metadata.
inline constexpr int kEssenceFileCount = 11;

// Its own members are values and vectors, so the defaulted copies are complete as long as the base
// class copies its blocks itself. A raw owning pointer added here would break that.
class TRUVKOBMasterMetadataEx : public TRUVKOBMasterMetadata {
public:
    TRUVKOBMasterMetadataEx();
    TRUVKOBMasterMetadataEx(const TRUVKOBMasterMetadataEx& other) = default;
    TRUVKOBMasterMetadataEx& operator=(const TRUVKOBMasterMetadataEx& other) = default;
    ~TRUVKOBMasterMetadataEx() override = default;

    // Indexed in the order of the output files: 0 is video, 1 to 8 are audio, 9 is the sub-stream
    // and 10 the real-time metadata. headerSize uses the same index.
    std::int64_t essenceSize[kEssenceFileCount]{};
    std::int64_t headerSize[kEssenceFileCount]{};
    wchar_t targetIdText[6]{};
    std::vector<std::array<std::uint8_t, 16>> ltcChanges;
    std::int32_t rtCleared[2]{};
    MasterMetadataExLists lists;
    PicturePointerTable picturePointerTable;
    std::vector<std::array<std::uint8_t, 264>> klvPackets;
    // The clip's typical user bits, as its non-real-time document carries them.
    std::array<std::uint8_t, 8> typicalUbit{};
    std::int64_t scalars[8]{};
    bool truncated = false;

    const MXFRational& getDiscAudioSamplingRate() const { return m_discRate; }
    // The disc audio values are stored apart from the base class's audio values and have their own
    // flags in discValid(), so setting one side does not mark the other.
    std::uint32_t setDiscAudioSamplingRate(const MXFRational& v);
    std::uint32_t getDiscChNum() const { return m_discChNum; }
    std::uint32_t setDiscChNum(std::uint32_t v);
    std::uint32_t getDiscQuantizationBits() const { return m_discBits; }
    std::uint32_t setDiscQuantizationBits(std::uint32_t v);
    const std::uint8_t* getDiscFixedChannelStatusData(int channel) const { return m_discStatus[channel]; }
    // Disc channel indexes have the same limit as in the base class: the arrays have 8 rows.
    std::uint32_t setDiscFixedChannelStatusData(const std::uint8_t v[24], int channel);
    const std::uint8_t* getDiscAudioUmid(int channel) const { return m_discUmid[channel]; }
    std::uint32_t setDiscAudioUmid(const std::uint8_t v[32], int channel);

    struct DiscValid {
        std::int32_t rate, chNum, bits, status[8], umid[8];
    };
    const DiscValid& discValid() const { return m_discValid; }

private:
    std::uint32_t enableForHdrFtr() { return 0; }

    MXFRational m_discRate{};
    std::uint32_t m_discChNum = 0;
    std::uint32_t m_discBits = 0;
    std::uint8_t m_discStatus[8][24]{};
    std::uint8_t m_discUmid[8][32]{};
    DiscValid m_discValid{};
};

// The fixed channel status block the engine writes for a disc channel of the given audio mode.
void discFixedChannelStatus(_NORL_AudioMode mode, std::uint8_t out[24]);

// Conversions to and from the header/footer engine's codes and values derived from them.
std::int32_t toMehfAspectRatio(std::int32_t code);
// The conversions take plain integers, so a mistaken kind of code compiles without a complaint.
// Keep track of which side a number belongs to.
std::int32_t toMehfAudioQuantization(std::int32_t code);
std::int32_t fromMehfAudioQuantization(std::int32_t code);
// An unknown code gives 0. The engine's number is not the local one: 1 becomes 2, and its 9 comes
// back as 8.
std::int32_t toMehfFps(std::int32_t fps);
std::int32_t fromMehfFps(std::int32_t code);
// Codes 1 to 28 survive the way there and back; 0 and 29 end as 0.
std::int32_t toMehfVideoCodec(std::int32_t type);
std::int32_t fromMehfVideoCodec(std::int32_t code);
std::int32_t toMehfRTMetaType(std::int32_t type);
// An unknown type answers -1 and not 0, because 0 is itself a kind, for example that of type 2.
std::int32_t getVideoStreamKind(std::int32_t type);
std::int32_t getAnnulusFrameLimit(std::int32_t fps);
std::int32_t getFrameRateNumber(std::int32_t fps);
std::int32_t getTimecodeBase(std::int32_t fps);
std::int32_t getTimecodeSystem(std::int32_t fps);
std::int32_t getDvDifSequenceCount(std::int32_t fps);
std::int32_t getMpegBitRate(std::int32_t type);

}  // namespace MasterMetadata
