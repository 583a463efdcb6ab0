/*
 * Works out how many seconds can still be recorded on a volume, and how large one annulus of
 * metadata, video and audio is in 2048-byte sectors. The codec information has to be set first,
 * because the sizes and rates derive from it. getRecordableFrame then takes the smaller of two
 * limits: the free space cut into whole annuli, and a frame cap for the volume less what the clip
 * table reports as written. getCalculateParameter uses just the size half and touches neither path
 * nor clip table. The helpers signal failure by exception, and these two entry points turn that
 * into result codes.
 */
#include "writer/volume/calc_recordable_frame.h"

#include <algorithm>
#include <limits>
#include "writer/volume/usb_manager.h"
#include "writer/volume/vol_contents_funcs.h"
#include "writer/disc/volume_common.h"

namespace {

const wchar_t* const kFile = L"CalcRecordableFrame";
constexpr std::uint32_t kParamError = 0x87000024;
constexpr std::uint32_t kDiscReadError = 0x87000025;
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

struct VideoSizeRow {
    std::int32_t videoType;
    std::int32_t fpsType;  // 0: any
    std::int32_t kind;     // 1 bytes per frame, 2 bits per second
    std::int64_t value;
};

// Searched from the top, first match wins. The bytes-per-frame values are exact multiples of 2048
// (251904 is 123 sectors), which get1VideoSize relies on, so a new row of that kind must keep to
// this.
constexpr VideoSizeRow kVideoSizes[] = {
    {5, 1, 1, 251904},     {4, 1, 1, 200704},     {3, 1, 1, 151552},     {1, 1, 1, 129024},
    {2, 1, 1, 129024},     {5, 2, 1, 208896},     {4, 2, 1, 167936},     {3, 2, 1, 126976},
    {1, 2, 1, 108544},     {2, 2, 1, 108544},     {26, 1, 1, 569344},    {26, 6, 1, 569344},
    {26, 2, 1, 473088},    {26, 7, 1, 473088},    {26, 3, 1, 473088},    {26, 8, 1, 473088},
    {10, 0, 2, 35000000},  {6, 0, 2, 25000000},   {9, 0, 2, 25000000},   {8, 0, 2, 17500000},
    {13, 0, 2, 17500000},  {7, 0, 2, 12500000},   {12, 0, 2, 12500000},  {11, 0, 2, 8750000},
    {15, 0, 2, 50000000},  {17, 0, 2, 50000000},  {16, 0, 2, 25000000},  {18, 0, 2, 25000000},
    {19, 0, 2, 50000000},  {20, 0, 2, 50000000},  {21, 0, 2, 35000000},  {24, 0, 2, 25000000},
};

// Stored in this order; the nominal rates are 25, 30, 24, 50 and 60.
constexpr std::int32_t kMaxRecordableOrder[] = {5, 4, 2, 7, 1, 6, 3, 8};

// Two seconds of frames at the nominal rate, for example 50 at 25 per second and 120 at 60. An
// empty result also serves as the test for an unknown frame-rate type.
std::optional<std::int64_t> framesPerAnnulus(std::int32_t fpsType) {
    switch (fpsType) {
    case 1: case 6: return 50;
    case 2: case 7: return 60;
    case 3: case 8: return 48;
    case 4: return 100;
    case 5: return 120;
    default: return std::nullopt;
    }
}

// Callers pass a type already found in kMaxRecordableOrder, so the default stands for type 5
// alone.
std::int32_t tableRate(std::int32_t fpsType) {
    switch (fpsType) {
    case 1: case 6: return 25;
    case 2: case 7: return 30;
    case 3: case 8: return 24;
    case 4: return 50;
    default: return 60;
    }
}

bool validFps(std::int32_t fpsType) { return fpsType >= 1 && fpsType <= 8; }

// Negative values become 0 and large ones 4294967295, where a plain cast would keep just the low
// 32 bits.
std::uint32_t saturate32(std::int64_t v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

// b must not be negative, or kMax64 - b would itself overflow. Testing before adding keeps the sum
// from overflowing.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) { return a > kMax64 - b ? kMax64 : a + b; }

class NoClipTable : public RecordedClipTable {
public:
    std::optional<std::vector<RecordedClip>> clips() override { return std::nullopt; }
};

// The clips the volume's index lists, read when asked.
class IndexClipTable : public RecordedClipTable {
public:
    // Keeps the path alone. The index is opened anew on each clips() call, so a later call can see
    // clips added since.
    explicit IndexClipTable(std::wstring qarinPath) : m_qarinPath(std::move(qarinPath)) {}
    std::optional<std::vector<RecordedClip>> clips() override {
        QarinIndex index(m_qarinPath);
        // An unreadable index gives no list rather than an empty one, though getWroteFrame counts
        // zero frames in both cases.
        if (!index.readable()) return std::nullopt;
        std::vector<RecordedClip> out;
        for (const ContentsEntry& e : index.clips()) out.push_back({e.fpsType, e.duration});
        return out;
    }

private:
    std::wstring m_qarinPath;
};

std::unique_ptr<RecordedClipTable> indexClipTable(const std::wstring& qarinPath) {
    if (qarinPath.empty()) return std::make_unique<NoClipTable>();
    return std::make_unique<IndexClipTable>(qarinPath);
}

CalcRecordableFrame::ClipTableFactory& clipTableFactory() {
    // One factory shared by all objects, created on first use so that it does not depend on static
    // initialisation order.
    static CalcRecordableFrame::ClipTableFactory factory = indexClipTable;
    return factory;
}

}  // namespace

// Frames per second used as the divisor in getRecordableFrame. Unlisted types fall to 30, so the
// result is never zero.
std::int32_t getFrameRateNumber(std::int32_t fpsType) {
    switch (fpsType) {
    case 1: case 6: return 25;
    case 3: return 24;
    case 4: return 50;
    case 5: return 60;
    default: return 30;
    }
}

std::optional<CalcRecordableFrame::CodecSpecificInfo> CalcRecordableFrame::CodecSpecificInfo::fromOperatingPointType(
    std::int32_t operatingPoint) {
    switch (operatingPoint) {
    case 0: return CodecSpecificInfo{2, 2, 16, 4};
    case 1: return CodecSpecificInfo{5, 2, 16, 8};
    case 2: return CodecSpecificInfo{21, 5, 16, 4};
    case 3: return CodecSpecificInfo{17, 5, 24, 8};
    case 4: return CodecSpecificInfo{26, 2, 24, 8};
    default:
        VOLUME_LOG(kFile, L"CodecSpecificInfo::fromOperatingPointType", 3, L"unknown parameter %d", operatingPoint);
        return std::nullopt;
    }
}

// Affects objects constructed afterwards; existing ones keep the table they were given. An empty
// factory restores the index reader.
void CalcRecordableFrame::setClipTableFactory(ClipTableFactory factory) {
    clipTableFactory() = factory ? std::move(factory) : ClipTableFactory(indexClipTable);
}

CalcRecordableFrame::CalcRecordableFrame(const std::wstring& qarinPath)
    : m_pClipTableInfo(clipTableFactory()(qarinPath)), m_qarinPath(qarinPath) {}

CalcRecordableFrame::CalcRecordableFrame() = default;

CalcRecordableFrame::~CalcRecordableFrame() = default;

// A null info is no exception: it sets status to -1, returns 0 and leaves the format set earlier
// in force. A frame-rate type outside 1 to 8 throws.
std::uint32_t CalcRecordableFrame::setCodecSpecificInfo(const CodecSpecificInfo* info, std::int32_t* status) {
    if (!info) {
        if (status) *status = -1;
        return 0;
    }
    m_info = *info;
    // The first format fixes the rate in which the volume limit is counted; later calls change
    // m_info but not this.
    if (m_fpsFroMaxRecordable == 0) m_fpsFroMaxRecordable = info->FpsType;
    const auto frames = framesPerAnnulus(info->FpsType);
    if (!frames) throw ParamErrorException("frame-rate type without frames per annulus");
    m_framesPerAnnulus = *frames;
    return 0;
}

std::int64_t CalcRecordableFrame::get1RTMetaSize() {
    // Types 4 and 5 take half as much per frame, so doubling the rate leaves the total unchanged:
    // type 1 gives 50 * 6144 / 2048 = 150 sectors and type 4 gives 100 * 3072 / 2048 = 150.
    const std::int64_t perFrame = (m_info.FpsType == 4 || m_info.FpsType == 5) ? 3072 : 6144;
    const std::int64_t size = m_framesPerAnnulus * perFrame / 2048;
    VOLUME_LOG(kFile, L"CalcRecordableFrame::get1RTMetaSize", 1, L"1 RTMetaSize(sector) =%lld", static_cast<long long>(size));
    return size;
}

// Returns the kind of the matching row and puts its number in value; the caller must look at the
// kind before using the number. A known video type can still throw: type 5 has rows for frame-rate
// types 1 and 2 only.
std::int32_t CalcRecordableFrame::getVideoSize(std::int64_t& value) {
    for (const VideoSizeRow& row : kVideoSizes) {
        if (row.videoType != m_info.videoType || (row.fpsType != 0 && row.fpsType != m_info.FpsType)) continue;
        VOLUME_LOG(kFile, L"CalcRecordableFrame::getVideoSize", 1, L"VideocodecType=%d, FpsType=%d, video size=%lld",
                   m_info.videoType, m_info.FpsType, static_cast<long long>(row.value));
        value = row.value;
        return row.kind;
    }
    VOLUME_LOG(kFile, L"CalcRecordableFrame::getVideoSize", 3,
               L"unknown VideocodecType or FpsType. VideocodecType=%d, FpsType=%d", m_info.videoType, m_info.FpsType);
    throw ParamErrorException("format without a video size");
}

std::int64_t CalcRecordableFrame::get1VideoSize() {
    std::int64_t value = 0;
    const std::int32_t kind = getVideoSize(value);
    std::int64_t size = 0;
    if (kind == 1) {
        // Dividing first loses nothing because these rows hold whole sectors: 251904 / 2048 * 50 =
        // 6150.
        size = value / 2048 * m_framesPerAnnulus;
    } else {
        // Rows of this kind match any frame-rate type, so the lookup has not checked it.
        if (!validFps(m_info.FpsType)) throw ParamErrorException("frame-rate type out of range");
        // A 2067-byte overhead per frame plus two seconds of the bit rate.
        size = (m_framesPerAnnulus * 2067 + value / 4) / 2048;
    }
    VOLUME_LOG(kFile, L"CalcRecordableFrame::get1VideoSize", 1, L"1 video size(sector) =%lld", static_cast<long long>(size));
    return size;
}

std::int64_t CalcRecordableFrame::get1AudioSize() {
    if (!validFps(m_info.FpsType)) throw ParamErrorException("frame-rate type out of range");
    // Depth and count come from the clip; beyond these no format exists and the product could overflow.
    if (m_info.audioBits < 0 || m_info.audioBits > 64 || m_info.audioChannels < 0 || m_info.audioChannels > 64)
        throw ParamErrorException("audio format out of range");
    // 16 bits and 4 channels give 768000 / 2048 = 375 sectors; 24 bits and 8 channels give 1125.
    const std::int64_t size = m_info.audioBits * m_info.audioChannels * 12000 / 2048;
    VOLUME_LOG(kFile, L"CalcRecordableFrame::get1AudioSize", 1, L"1 audio size(sector) =%lld", static_cast<long long>(size));
    return size;
}

// Video type 10 at frame-rate type 1 with 16-bit, 4-channel audio gives 150 + 4322 + 375 + 32 =
// 4879 sectors. This size goes into the margin and the free-space measurement.
std::int64_t CalcRecordableFrame::getNonRubAlignedAnnulusSize() {
    if (!framesPerAnnulus(m_info.FpsType)) throw ParamErrorException("no codec information");
    const std::int64_t size = get1RTMetaSize() + get1VideoSize() + get1AudioSize() + 32;
    VOLUME_LOG(kFile, L"CalcRecordableFrame::getNonRubAlignedAnnulusSize", 1, L"NonRubAlignedAnnulusSize=%lld",
               static_cast<long long>(size));
    return size;
}

// Same sum with 256 more sectors, so the example above becomes 5135. get1ClipAverage divides by
// this larger size, which makes its frame count the more cautious one.
std::int64_t CalcRecordableFrame::get1AnnulusSize() {
    if (!framesPerAnnulus(m_info.FpsType)) throw ParamErrorException("no codec information");
    const std::int64_t size = get1RTMetaSize() + get1VideoSize() + get1AudioSize() + 288;
    VOLUME_LOG(kFile, L"CalcRecordableFrame::get1AnnulusSize", 1, L"annulus size(sector) =%lld", static_cast<long long>(size));
    return size;
}

// With a null info the sizes come from the format set earlier. On an error code out may be partly
// filled, since factor is stored before the annulus size is computed.
std::uint32_t CalcRecordableFrame::getCalculateParameter(const CodecSpecificInfo* info, std::int32_t clipType,
                                                         bool teskWriting, CalculateParameter& out) {
    try {
        std::int32_t status = 0;
        if (const std::uint32_t result = setCodecSpecificInfo(info, &status)) return result;
        AnnulusFileIO::AnnulusParam params;
        AnnulusFileIO::USBManager::getDefaultParam(params, AnnulusFileIO::kWriteClip, clipType, teskWriting);
        out.factor = params.marginFactor;
        out.annulusSize = getNonRubAlignedAnnulusSize();
        out.margin = out.factor * out.annulusSize;
        return 0;
    } catch (const ParamErrorException&) {
        return kParamError;
    } catch (const DiscReadError&) {
        return kDiscReadError;
    }
}

// Counts in units of the 50 and 60 rates: a clip of any other type adds twice its duration, so
// 1000 frames at 25 count as 2000. getMaxRemainRecordableFrame undoes the doubling where needed.
std::int64_t CalcRecordableFrame::getWroteFrame() {
    if (!m_pClipTableInfo) {
        VOLUME_LOG(kFile, L"CalcRecordableFrame::getWroteFrame", 3, L"m_pClipTableInfo is null");
        throw ParamErrorException("no clip table");
    }
    std::int64_t wrote = 0;
    if (const auto clips = m_pClipTableInfo->clips()) {
        for (const RecordedClip& clip : *clips) {
            // Durations come from the index: a negative one counts nothing, a huge one saturates.
            const std::int64_t d = std::max<std::int64_t>(clip.duration, 0);
            const bool single = clip.fpsType == 4 || clip.fpsType == 5;
            wrote = saturatingAdd(wrote, single ? d : saturatingAdd(d, d));
        }
    }
    VOLUME_LOG(kFile, L"CalcRecordableFrame::getWroteFrame", 1, L"wrote frame(frame)=%lld", static_cast<long long>(wrote));
    return wrote;
}

std::optional<std::pair<std::int64_t, std::int64_t>> CalcRecordableFrame::getMaxRecordableFrame(const std::wstring&,
                                                                                                 std::int32_t fpsType) {
    for (std::int32_t type : kMaxRecordableOrder) {
        if (type != fpsType) continue;
        const std::int64_t rate = tableRate(type);
        // 43200 seconds (12 hours) for the volume and 21600 (6 hours) for one clip; type 1 gives
        // 1080000 and 540000 frames.
        const std::pair<std::int64_t, std::int64_t> result{43200 * rate, 21600 * rate};
        VOLUME_LOG(kFile, L"CalcRecordableFrame::getMaxRecordableFrame", 1, L"MaxRecordableFrame: volume=%lld,1clip=%lld",
                   static_cast<long long>(result.first), static_cast<long long>(result.second));
        return result;
    }
    return std::nullopt;
}

std::int64_t CalcRecordableFrame::getMaxRecordableFrame() {
    if (m_qarinPath.empty()) {
        VOLUME_LOG(kFile, L"CalcRecordableFrame::getMaxRecordableFrame", 3, L"m_qarinPath is null");
        throw ParamErrorException("no path");
    }
    if (m_fpsFroMaxRecordable == 0) {
        VOLUME_LOG(kFile, L"CalcRecordableFrame::getMaxRecordableFrame", 3, L"m_fpsFroMaxRecordable is FPS_UNKNOWN !!");
        throw ParamErrorException("no frame-rate type");
    }
    const auto max = getMaxRecordableFrame(m_qarinPath, m_fpsFroMaxRecordable);
    if (!max) throw ParamErrorException("frame-rate type outside the table");
    return max->first;
}

std::int64_t CalcRecordableFrame::getMaxRemainRecordableFrame() {
    std::int64_t wrote = getWroteFrame();
    if (m_fpsFroMaxRecordable == 0) {
        VOLUME_LOG(kFile, L"CalcRecordableFrame::getMaxRemainRecordableFrame", 3, L"m_fpsFroMaxRecordable is FPS_UNKNOWN !!");
        throw ParamErrorException("no frame-rate type");
    }
    // Brings the doubled count back to the slower rates. With 2000 counted, type 1 has 1080000 -
    // 1000 = 1079000 frames left, while type 4 has 2160000 - 2000 = 2158000.
    if (m_fpsFroMaxRecordable != 4 && m_fpsFroMaxRecordable != 5) wrote /= 2;
    const std::int64_t volumeMax = getMaxRecordableFrame();
    // Neither operand is negative, so the subtraction cannot overflow even with a saturated count;
    // a volume past its cap yields 0.
    const std::int64_t remain = std::max<std::int64_t>(volumeMax - wrote, 0);
    VOLUME_LOG(kFile, L"CalcRecordableFrame::getMaxRemainRecordableFrame", 1,
               L"max remain recordable frame(frame)=%lld, volumeMaxFrame=%lld, wroteFrame=%lld", static_cast<long long>(remain),
               static_cast<long long>(volumeMax), static_cast<long long>(wrote));
    return remain;
}

// Needs the codec information set beforehand, because the free space is measured with a margin
// that scales with the annulus size.
std::int64_t CalcRecordableFrame::getRemainingSize(std::int32_t clipType) {
    if (m_qarinPath.empty()) {
        VOLUME_LOG(kFile, L"CalcRecordableFrame::getRemainingSize", 3, L"m_qarinPath is null");
        throw ParamErrorException("no path");
    }
    const std::string qarin = AnnulusFileIO::nativePath(m_qarinPath);
    auto volume = std::make_shared<AnnulusFileIO::ZYMAVolume>();
    if (!volume->openVolume(qarin.c_str())) throw DiscReadError("volume does not open");
    const auto manager = AnnulusFileIO::USBManager::create(volume, AnnulusFileIO::kWriteClip);
    AnnulusFileIO::AnnulusParam params;
    AnnulusFileIO::USBManager::getDefaultParam(params, AnnulusFileIO::kWriteClip, clipType, false);
    const std::int64_t annulus = getNonRubAlignedAnnulusSize();
    // The defaults supply just the margin factor; the annulus size and the margin are replaced by
    // those of the current format.
    const AnnulusFileIO::AnnulusParam measured{annulus, params.marginFactor, params.marginFactor * annulus};
    std::string folder = qarin;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (manager->initialize(measured, folder + "CLPR\\", std::string()) != 0) throw DiscReadError("free space unreadable");
    // Stored only after initialize succeeds, so a failed measurement leaves the previous value and
    // flag as they were.
    m_remainingSize = manager->getRemainingSize();
    m_remainingSizeMeasured = true;
    VOLUME_LOG(kFile, L"CalcRecordableFrame::getRemainingSize", 1, L"remaining size(sector)=%lld",
               static_cast<long long>(m_remainingSize));
    return m_remainingSize;
}

std::int64_t CalcRecordableFrame::get1ClipAverage(std::int32_t clipType) {
    const std::int64_t remaining = getRemainingSize(clipType);
    // A partial annulus does not count: 1000000 free sectors at 5135 each make 194 annuli, or 9700
    // frames at 50 per annulus.
    const std::int64_t annuli = remaining / std::max<std::int64_t>(get1AnnulusSize(), 1);
    const std::int64_t frames = annuli > kMax64 / std::max<std::int64_t>(m_framesPerAnnulus, 1)
                                    ? kMax64
                                    : annuli * m_framesPerAnnulus;
    VOLUME_LOG(kFile, L"CalcRecordableFrame::get1ClipAverage", 1, L"1 clip average size(frame) =%lld",
               static_cast<long long>(frames));
    return frames;
}

// Returns 0 with status -1 and seconds untouched when info is null. On an exception status stays 0
// and the result code carries the failure, so callers must check both.
std::uint32_t CalcRecordableFrame::getRecordableFrame(std::int32_t& status, std::uint32_t& seconds, std::int32_t clipType,
                                                      const CodecSpecificInfo* info) {
    try {
        if (m_fpsFroMaxRecordable == 0) m_fpsFroMaxRecordable = m_info.FpsType;
        status = 0;
        if (const std::uint32_t result = setCodecSpecificInfo(info, &status)) return result;
        if (status < 0) return 0;
        // Saturated before the minimum: an unlimited count must not wrap to a small one.
        const std::uint32_t byClip = saturate32(get1ClipAverage(clipType) / getFrameRateNumber(m_info.FpsType));
        // Divides by the rate the volume limit is counted in, which can differ from that of
        // m_info. An empty volume at type 1 gives 1080000 / 25 = 43200 seconds; against 9700 / 25
        // = 388 by space, 388 is reported.
        const std::uint32_t byVolume =
            saturate32(getMaxRemainRecordableFrame() / getFrameRateNumber(m_fpsFroMaxRecordable));
        seconds = byClip <= byVolume ? byClip : byVolume;
        VOLUME_LOG(kFile, L"CalcRecordableFrame::getRecordableFrame", 1,
                   L"min(recordableSecClipAverage=%u, recordableSecMaxRemainRecordable=%u) = recordableSec=%u", byClip,
                   byVolume, seconds);
        return 0;
    } catch (const ParamErrorException&) {
        return kParamError;
    } catch (const DiscReadError&) {
        return kDiscReadError;
    }
}
