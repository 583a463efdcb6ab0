/*
 * Flattens an MXF header object tree into one summary of its picture, sound, timecode, package and
 * index values. createTRUVMasterMetadata makes the output object and has a Builder walk the
 * preface, the material package and the first source package, writing straight into that object.
 * The order of the steps matters, since later ones overwrite or complete what earlier ones left.
 * Container labels are collected on the way, and near the end essenceFormatOf turns them into a
 * format code, with video in the low byte and audio in the next, falling back on the picture
 * coding label for video.
 */
#include "truv/MasterMetadata.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include "truv/HeaderMetadata.h"

namespace truv {
namespace {

// Essence container and coding labels (SMPTE RP 224, ST 379-1, ST 381-x, ST 382, ST 383, ST 386,
// ST 2019-4, ST 2067-2 and the maker's private node); each row names the label bytes 8-15 that
// are compared, a zero byte being free, and the code it gives.
struct LabelRule {
    // Zero doubles as the wildcard, so a rule cannot demand that a label byte be zero; it can only
    // leave that byte unchecked.
    std::array<std::uint8_t, 8> tail;  // bytes 8-15; 0 = any
    // The low 16 bits are the format code. Bit 16 may carry kStop, which is masked off before the
    // code is returned.
    std::uint32_t code;
};

// Sits just above the 16 bits of the format code, so it can be or-ed in without changing them.
// essenceFormatOf returns as soon as it meets a rule with this bit, dropping whatever earlier
// labels gave.
constexpr std::uint32_t kStop = 0x10000;  // the rule decides the whole code

// Row order counts, because a free byte also takes values that another row names. The row with
// 0x61, 0x07 has to stay ahead of the one with 0x61, 0x00: a label ending 04 61 07 then gives
// 0x0004, while one ending 04 61 01 falls through to 0x0003.
const LabelRule kContainerRules[] = {
    {{0x0d, 0x01, 0x03, 0x01, 0x02, 0x01, 0x00, 0x00}, kStop | 0x0101},  // D-10 (picture and sound)
    {{0x0d, 0x01, 0x03, 0x01, 0x02, 0x02, 0x00, 0x00}, 0x0002},          // DV
    {{0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x00}, 0x0003},          // MPEG video ES, stream 0x60
    {{0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x61, 0x07}, 0x0004},          // closed-GOP wrapping: the proxy
    {{0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x61, 0x00}, 0x0003},          // MPEG video ES, stream 0x61
    {{0x0e, 0x06, 0x0d, 0x03, 0x02, 0x01, 0x01, 0x00}, 0x0005},          // private RAW
    {{0x0e, 0x06, 0x0d, 0x03, 0x02, 0x02, 0x00, 0x00}, 0x000a},          // private camera-negative
    {{0x0d, 0x01, 0x03, 0x01, 0x02, 0x0f, 0x60, 0x00}, 0x0006},          // AVC byte stream
    {{0x0d, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x00}, 0x0006},          // AVC
    {{0x0d, 0x01, 0x03, 0x01, 0x02, 0x11, 0x00, 0x00}, 0x0007},          // VC-3
    {{0x0d, 0x01, 0x03, 0x01, 0x02, 0x1c, 0x00, 0x00}, 0x0008},          // ProRes
    {{0x0d, 0x01, 0x03, 0x01, 0x02, 0x05, 0x00, 0x00}, 0x0009},          // uncompressed pictures
    {{0x0d, 0x01, 0x03, 0x01, 0x02, 0x06, 0x03, 0x00}, 0x0200},          // AES3
    {{0x0d, 0x01, 0x03, 0x01, 0x02, 0x06, 0x04, 0x00}, 0x0200},          // AES3, clip wrapped
    {{0x0d, 0x01, 0x03, 0x01, 0x02, 0x06, 0x01, 0x00}, 0x0400},          // BWF
    {{0x0d, 0x01, 0x03, 0x01, 0x02, 0x06, 0x02, 0x00}, 0x0400},          // BWF, clip wrapped
    {{0x0d, 0x01, 0x03, 0x01, 0x02, 0x0a, 0x00, 0x00}, 0x0300},          // A-law
};

// Picture coding labels, used when no container names the video.
const LabelRule kCodingRules[] = {
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x00}, 0x0001},  // D-10 MPEG-2 422P@ML
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x31, 0x00, 0x00}, 0x0006},  // AVC
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x00, 0x00}, 0x0006},  // AVC-Intra
    {{0x04, 0x01, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00}, 0x0003},  // MPEG-2, MPEG-4 visual
    {{0x04, 0x01, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00}, 0x0002},  // DV
    {{0x04, 0x01, 0x02, 0x02, 0x03, 0x02, 0x00, 0x00}, 0x0007},  // VC-3
    {{0x04, 0x01, 0x02, 0x02, 0x03, 0x06, 0x00, 0x00}, 0x0008},  // ProRes
};

// Compares the SMPTE prefix and the 04 that marks a label. Bytes 5 to 7, the registry version
// among them, are not looked at, so the same label registered under another version still matches.
bool isLabel(const KLVKey& k) {
    return k[0] == 0x06 && k[1] == 0x0e && k[2] == 0x2b && k[3] == 0x34 && k[4] == 0x04;
}

// Returns the first row that fits, as a pointer into the caller's table, or null when none does or
// the key is no label. In kCodingRules too the order decides: byte 13 is free in the general MPEG
// row, so that row would also take the AVC labels (0x31, 0x32) if it stood above theirs.
const LabelRule* matchRule(const KLVKey& label, const LabelRule* first, const LabelRule* last) {
    if (!isLabel(label)) return nullptr;
    for (auto* r = first; r != last; ++r) {
        bool ok = true;
        // The VC-3 container row ends 11 00 00, for example, so label bytes 8 to 13 must agree
        // while bytes 14 and 15 may hold anything.
        for (std::size_t i = 0; i < 8 && ok; ++i) ok = !r->tail[i] || r->tail[i] == label[8 + i];
        if (ok) return r;
    }
    return nullptr;
}

// Bytes 14 and 15 are left to the callers, which read the variant of the coding from them.
bool matchesCoding(const KLVKey& label, std::uint8_t b12, std::uint8_t b13) {
    return isLabel(label) && label[8] == 0x04 && label[9] == 0x01 && label[10] == 0x02 &&
           label[11] == 0x02 && label[12] == b12 && label[13] == b13;
}

// Byte 15 has to lie in 1 to 6. A label ending 20 10 07 is refused here, though matchRule still
// files it under the general MPEG row as 0x0003.
bool isStudioProfile(const KLVKey& coding) {
    return matchesCoding(coding, 0x01, 0x20) && coding[14] == 0x10 && coding[15] >= 1 && coding[15] <= 6;
}

// The intra-only labels: the High 10 (20), High 4:2:2 (30), High 4:4:4 (40) and CAVLC 4:4:4 (50)
// Intra profiles and the AVC-Intra classes 50 (21), 100 (31) and 200 (32).
bool isAvcIntraCoding(const KLVKey& coding) {
    static const std::uint8_t kIntra[] = {0x20, 0x21, 0x30, 0x31, 0x32, 0x40, 0x50};
    return matchesCoding(coding, 0x01, 0x32) &&
           std::find(std::begin(kIntra), std::end(kIntra), coding[14]) != std::end(kIntra);
}

// Data definitions (ST 377-1 and the older MXF 1.2 forms share bytes 8-12 and byte 13).
bool isDataDef(const KLVKey& d, std::uint8_t b13, std::uint8_t b14) {
    // The two arguments are compared at indices 11 and 12, whatever their names suggest. Bytes
    // from index 13 on are not checked.
    return isLabel(d) && d[8] == 0x01 && d[9] == 0x03 && d[10] == 0x02 && d[11] == b13 && d[12] == b14;
}
bool isPictureDef(const KLVKey& d) { return isDataDef(d, 0x02, 0x01); }
bool isTimecodeDef(const KLVKey& d) { return isDataDef(d, 0x01, 0x01); }

// Walks an owner's list through two member function pointers, one for the item at an index and one
// for the count, and returns the first item that is a T. Null items and items of other types fail
// the cast and are passed over.
template <class T, class Owner, class Get, class Count>
std::shared_ptr<T> firstOf(const Owner& owner, Get get, Count count) {
    for (std::size_t i = 0; i < (owner.*count)(); ++i)
        if (auto t = std::dynamic_pointer_cast<T>((owner.*get)(i))) return t;
    // An empty pointer means no item of that type, so callers must test the result.
    return {};
}

// Holds references to both the preface and the output, so it must not outlive either. The private
// steps write to m_out directly and rely on the order in which build() calls them.
class Builder {
public:
    Builder(const Preface& preface, TRUVDefaultMetadata& out) : m_preface(preface), m_out(out) {}

    // Content storage and a material package are required. Both are checked before the first write
    // to m_out, so a throw leaves the output untouched.
    void build() {
        auto storage = m_preface.getContentStorage();
        if (!storage) throw std::runtime_error("header metadata has no content storage");
        auto material = firstOf<MaterialPackage>(*storage, &ContentStorage::getPackage, &ContentStorage::getPackagesCount);
        if (!material) throw std::runtime_error("header metadata has no material package");
        // A source package is optional. Without one the descriptor, source package and container
        // data fields keep their initial values, and the format comes from the preface labels
        // alone.
        auto source = firstOf<SourcePackage>(*storage, &ContentStorage::getPackage, &ContentStorage::getPackagesCount);

        // Has to run before materialPackage(), which replaces the creation date set here when the
        // package carries its own.
        preface();
        materialPackage(*material);
        // A copy, because descriptors() may add a label to it while the preface is const.
        std::vector<KLVKey> containers = m_preface.getEssenceContainers();
        if (source) {
            m_out.sourcePackageUID = source->getPackageUID();
            m_out.sourcePackageName = source->getPackageName();
            if (auto d = source->getDescriptor()) descriptors(*d, containers);
            containerData(*storage, source->getPackageUID());
        }
        // Must follow descriptors(), which supplies both the picture coding and, for an empty
        // list, a container label.
        m_out.essenceFormat = essenceFormatOf(containers, m_out.pictureEssenceCoding);
        // D-10 found through the coding label arrives without its own audio code, perhaps as
        // 0x0201 beside an AES3 container. It is brought to the same code that the D-10 container
        // rule gives. Unknown is ruled out separately so that its low byte cannot pass for D-10.
        if ((m_out.essenceFormat & 0xff) == TRUVEssenceFormat::D10 && m_out.essenceFormat != TRUVEssenceFormat::Unknown) {
            m_out.essenceFormat = TRUVEssenceFormat::D10 | TRUVEssenceFormat::D10Audio;
            if (m_out.bitRate == 0) m_out.bitRate = d10BitRate(containers);
        }
    }

    // D-10 writers often leave BitRate out; the container label's byte 14 names the rate
    // (SMPTE ST 386: 1-2 50 Mb/s, 3-4 40 Mb/s, 5-6 30 Mb/s).
    static std::uint32_t d10BitRate(const std::vector<KLVKey>& containers) {
        for (const auto& c : containers) {
            // Byte 12 equal to 2 and byte 13 equal to 1 pick out the D-10 container, as in the
            // first container rule.
            if (!isLabel(c) || c[8] != 0x0d || c[12] != 0x02 || c[13] != 0x01) continue;
            switch (c[14]) {
            case 1: case 2: return 50000000;
            case 3: case 4: return 40000000;
            case 5: case 6: return 30000000;
            // A byte 14 outside 1 to 6 names no rate, so the search goes on with the next label
            // and ends in 0 if none helps.
            default: break;
            }
        }
        return 0;
    }

private:
    void preface() {
        m_out.version = m_preface.getVersion();
        m_out.lastModifiedDate = m_preface.getLastModifiedDate();
        const auto n = m_preface.getIdentificationsCount();
        // Without this, n - 1 below would not be a valid index.
        if (n == 0) return;
        // The oldest entry stands for the file's creation and the newest, read next, for the
        // product that last wrote it, since MXF writers append an Identification when they modify
        // a file.
        if (auto first = m_preface.getIdentification(0)) m_out.creationDate = first->getModificationDate();
        if (auto last = m_preface.getIdentification(n - 1)) {
            auto& p = m_out.productIdentification;
            p.companyName = last->getCompanyName();
            p.productName = last->getProductName();
            p.versionString = last->getVersionString();
            p.productUID = last->getProductUID();
            const auto v = last->getProductVersion();
            // Bounded by both sizes, so a short version leaves the remaining parts as they were
            // and a long one is cut.
            for (std::size_t i = 0; i < v.size() && i < p.productVersion.size(); ++i) p.productVersion[i] = v[i];
        }
    }

    // Chooses the track that gives edit rate, origin and duration: the first picture track, else
    // the first track that is not timecode, else the timecode track itself. With sound, picture,
    // picture in that order, sound is taken first, the first picture replaces it and the second
    // changes nothing.
    void materialPackage(const GenericPackage& package) {
        m_out.materialPackageUID = package.getPackageUID();
        if (package.hasPackageCreationDate()) m_out.creationDate = package.getPackageCreationDate();
        std::shared_ptr<TimelineTrack> main;
        bool mainIsPicture = false;
        std::shared_ptr<TimelineTrack> timecode;
        for (std::size_t i = 0; i < package.getTracksCount(); ++i) {
            auto track = std::dynamic_pointer_cast<TimelineTrack>(package.getTrack(i));
            // Event and static tracks have no edit rate to offer and are skipped.
            if (!track) continue;
            auto segment = track->getSegment();
            const KLVKey def = segment ? segment->getDataDefinition() : KLVKey{};
            if (isTimecodeDef(def)) {
                if (!timecode) timecode = track;
            } else if (isPictureDef(def) && !mainIsPicture) {
                main = track;
                mainIsPicture = true;
            } else if (!main) {
                main = track;
            }
        }
        if (!main) main = timecode;
        if (main) {
            m_out.editRate = main->getEditRate();
            m_out.origin = main->getOrigin();
            auto segment = main->getSegment();
            // Duration is optional in MXF, so when it is absent the output keeps its initial
            // value.
            if (segment && segment->hasDuration()) m_out.duration = segment->getDuration();
        }
        // Done even when another track became the main one, as the start timecode comes from the
        // timecode track alone.
        if (timecode) timecodeComponent(*timecode);
    }

    void timecodeComponent(const TimelineTrack& track) {
        auto segment = track.getSegment();
        // The component may be the track's segment itself or sit inside a Sequence. In a Sequence
        // the first timecode component is used and later ones are ignored.
        auto tc = std::dynamic_pointer_cast<TimecodeComponent>(segment);
        if (auto seq = std::dynamic_pointer_cast<Sequence>(segment))
            tc = firstOf<TimecodeComponent>(*seq, &Sequence::getStructuralComponent, &Sequence::getStructuralComponentsCount);
        if (!tc) return;
        m_out.startTimecode = tc->getStartTimecode();
        m_out.dropFrame = tc->getDropFrame();
    }

    // Prefers the container data linked to the chosen source package and otherwise settles for the
    // first entry present, so a file with a mismatched link still yields its stream IDs.
    void containerData(const ContentStorage& storage, const UMID& sourceUID) {
        std::shared_ptr<EssenceContainerData> chosen;
        for (std::size_t i = 0; i < storage.getEssenceContainerDataCount(); ++i) {
            auto data = storage.getEssenceContainerData(i);
            if (!data) continue;
            if (!chosen) chosen = data;
            if (data->getLinkedPackageUID() == sourceUID) {
                chosen = data;
                break;
            }
        }
        if (!chosen) return;
        m_out.indexSID = chosen->getIndexSID();
        m_out.bodySID = chosen->getBodySID();
    }

    // Visits the top descriptor first and then, for a MultipleDescriptor, its children in file
    // order. A plain descriptor leaves the list empty and is visited alone.
    void descriptors(const GenericDescriptor& top, std::vector<KLVKey>& containers) {
        std::vector<std::shared_ptr<const GenericDescriptor>> all;
        if (auto multiple = dynamic_cast<const MultipleDescriptor*>(&top)) {
            for (std::size_t i = 0; i < multiple->getFileDescriptorsCount(); ++i)
                if (auto d = multiple->getFileDescriptor(i)) all.push_back(d);
        }
        bool pictureSeen = false;
        auto consider = [&](const GenericDescriptor& d) {
            auto* file = dynamic_cast<const FileDescriptor*>(&d);
            // Descriptor labels count only when the preface listed none, and then just the first
            // one found is added.
            if (file && file->hasEssenceContainer() && containers.empty()) containers.push_back(file->getEssenceContainer());
            if (auto* picture = dynamic_cast<const PictureDescriptor*>(&d)) {
                // The first picture descriptor wins; a second would overwrite the fields of the
                // first.
                if (!pictureSeen) pictureDescriptor(*picture);
                pictureSeen = true;
            }
            // Unlike pictures, sound descriptors add up, one audio track for each.
            if (auto* sound = dynamic_cast<const SoundDescriptor*>(&d)) soundDescriptor(*sound);
        };
        consider(top);
        for (auto& d : all) consider(*d);
    }

    // Generic fields come first, then those of the more specific descriptor types, then the AVC
    // sub-descriptor, so the more specific source has the last word where both supply a value.
    void pictureDescriptor(const PictureDescriptor& d) {
        // Layout 0 is full frame. With separate fields the heights below describe one field and
        // are stored as read, not doubled.
        m_out.progressive = d.getFrameLayout() == 0;
        m_out.storedSize = {d.getStoredWidth(), d.getStoredHeight()};
        m_out.displaySize = {d.hasDisplayWidth() ? d.getDisplayWidth() : d.getStoredWidth(),
                             d.hasDisplayHeight() ? d.getDisplayHeight() : d.getStoredHeight()};
        // Falls back on the display size, which must therefore be set first and itself falls back
        // on the stored size.
        m_out.activeSize = {d.hasActiveWidth() ? d.getActiveWidth() : m_out.displaySize.first,
                            d.hasActiveHeight() ? d.getActiveHeight() : m_out.displaySize.second};
        const auto lineMap = d.getVideoLineMap();
        if (lineMap.size() >= 1) m_out.videoLineMap.first = lineMap[0];
        if (lineMap.size() >= 2) m_out.videoLineMap.second = lineMap[1];
        m_out.aspectRatio = d.getAspectRatio();
        m_out.transferCharacteristic = d.getCaptureGamma();
        m_out.colourPrimaries = d.getColorPrimaries();
        m_out.codingEquations = d.getCodingEquations();
        m_out.pictureEssenceCoding = d.getPictureEssenceCoding();
        m_out.mpeg4StudioProfile = isStudioProfile(m_out.pictureEssenceCoding);
        m_out.rollOut = d.getContainerDuration();
        // A default for intra-only streams, where every picture is its own GOP. An explicit MaxGOP
        // read further down replaces it.
        if (isAvcIntraCoding(m_out.pictureEssenceCoding)) m_out.maxGOP = 1;
        // ProRes labels name the flavour in byte 14 (1 422 Proxy ... 6 4444 XQ).
        if (matchesCoding(m_out.pictureEssenceCoding, 0x03, 0x06)) m_out.profileAndLevel = m_out.pictureEssenceCoding[14];

        if (auto* cdci = dynamic_cast<const CDCIPictureDescriptor*>(&d)) {
            m_out.componentDepth = cdci->getComponentDepth();
            m_out.alphaSamplingDepth = cdci->getAlphaSampleDepth();
            m_out.subsampling = {cdci->getHorizontalSubsampling(), cdci->getVerticalSubsampling()};
        }
        if (auto* rgba = dynamic_cast<const RGBAPictureDescriptor*>(&d)) {
            const auto layout = rgba->getPixelLayout();
            // Component codes 0xd8 to 0xda are X, Y and Z. One of them is enough to call the
            // picture XYZ; any other layout, an empty one included, counts as RGB.
            m_out.xyz = std::any_of(layout.begin(), layout.end(),
                                    [](auto c) { return c.first >= 0xd8 && c.first <= 0xda; });
            m_out.rgb = !m_out.xyz;
            m_out.componentDepth = layout.empty() ? 0 : layout.front().second;
            m_out.subsampling = {1, 1};
        }
        if (auto* mpeg = dynamic_cast<const MPEGVideoDescriptor*>(&d)) {
            m_out.singleSequence = mpeg->getSingleSequence();
            m_out.constantBFrames = mpeg->getConstantBFrames();
            m_out.lowDelay = mpeg->getLowDelay();
            m_out.closedGOP = mpeg->getClosedGOP();
            m_out.identicalGOP = mpeg->getIdenticalGOP();
            if (mpeg->hasMaxGOP()) m_out.maxGOP = mpeg->getMaxGOP();
            m_out.bPictureCount = mpeg->getBPictureCount();
            m_out.profileAndLevel = mpeg->getProfileAndLevel();
            // Stored even when 0, which leaves room for the later fallbacks that fill in a missing
            // rate.
            m_out.bitRate = mpeg->getBitRate();
        }
        if (auto avc = firstOf<AVCVideoSubDescriptor>(d, &GenericDescriptor::getSubDescriptor,
                                                      &GenericDescriptor::getSubDescriptorsCount))
            avcSubDescriptor(*avc);
    }

    // Optional items overwrite only when present, so values from the main descriptor survive a
    // sparse sub-descriptor.
    void avcSubDescriptor(const AVCVideoSubDescriptor& avc) {
        if (avc.hasConstantBPicture()) m_out.constantBFrames = avc.getConstantBPicture();
        if (avc.hasClosedGOP()) m_out.closedGOP = avc.getClosedGOP();
        if (avc.hasIdenticalGOP()) m_out.identicalGOP = avc.getIdenticalGOP();
        if (avc.hasMaxGOP()) m_out.maxGOP = avc.getMaxGOP();
        if (avc.hasBPictureCount()) m_out.bPictureCount = avc.getBPictureCount();
        // Profile goes in the high byte and level in the low one: profile 122 and level 41 make
        // 0x7a29.
        if (avc.hasProfile() || avc.hasLevel())
            m_out.profileAndLevel = static_cast<std::uint16_t>(avc.getProfile() << 8 | avc.getLevel());
        if (avc.hasMaximumBitRate() && m_out.bitRate == 0) m_out.bitRate = avc.getMaximumBitRate();
        m_out.profileConstraint = avc.getProfileConstraint();
        m_out.decodingDelay = avc.getDecodingDelay();
        m_out.maximumRefFrames = avc.getMaximumRefFrames();
        m_out.sequenceParameterSetFlag = avc.getSequenceParameterSetFlag();
        m_out.pictureParameterSetFlag = avc.getPictureParameterSetFlag();
    }

    void soundDescriptor(const SoundDescriptor& d) {
        const auto channels = d.getChannelCount();
        m_out.audioTracks.push_back({channels});
        m_out.channelCount += channels;
        // The first sound descriptor decides the bit depth for the whole file.
        if (m_out.audioTracks.size() == 1) m_out.quantizationBits = d.getQuantizationBits();
        std::vector<std::vector<std::uint8_t>> status;
        if (auto* aes = dynamic_cast<const AES3AudioDescriptor*>(&d)) status = aes->getFixedChannelStatusData();
        // A hostile channel count must not make a huge table; the count itself stays as read.
        const std::uint32_t listed = std::min<std::uint32_t>(channels, kMaxChannelsPerTrack);
        for (std::uint32_t c = 0; c < listed; ++c) {
            TRUVDefaultMetadata::AudioChannel channel;
            channel.samplingRate = d.getAudioSamplingRate();
            if (c < status.size()) std::copy(status[c].begin(), status[c].end(), channel.fixedChannelStatus.begin());
            m_out.audioChannels.push_back(channel);
        }
    }

    // Applies to each sound descriptor, not to the file. A count of 300 adds 256 entries to
    // audioChannels but 300 to channelCount, so the count is no bound for indexing that list.
    static constexpr std::uint32_t kMaxChannelsPerTrack = 256;

    const Preface& m_preface;
    TRUVDefaultMetadata& m_out;
};

}  // namespace

// MPEG video (0x0003) with AES3 (0x0200) gives 0x0203. Labels without a rule are skipped, and when
// two labels name the same kind, the later one wins.
std::uint32_t essenceFormatOf(const std::vector<KLVKey>& containers, const KLVKey& pictureCoding) {
    const auto* first = std::begin(kContainerRules);
    const auto* last = std::end(kContainerRules);
    std::uint32_t video = 0;
    std::uint32_t audio = 0;
    for (const auto& label : containers) {
        const auto* rule = matchRule(label, first, last);
        if (!rule) continue;
        if (rule->code & kStop) return rule->code & 0xffff;
        if (rule->code & 0xff) video = rule->code & 0xff;
        if (rule->code & 0xff00) audio = rule->code & 0xff00;
    }
    // The coding label is asked only when no container named the video, so it cannot overrule a
    // container.
    if (!video)
        if (const auto* rule = matchRule(pictureCoding, std::begin(kCodingRules), std::end(kCodingRules)))
            video = rule->code;
    if (!video && !audio) return TRUVEssenceFormat::Unknown;
    return video | audio;
}

// Throws std::runtime_error for a null preface or when build() finds a required part absent, so a
// returned pointer is never null.
std::shared_ptr<TRUVMasterMetadata> createTRUVMasterMetadata(const std::shared_ptr<const Preface>& preface) {
    if (!preface) throw std::runtime_error("no Preface to build master metadata from");
    auto out = std::make_shared<TRUVDefaultMetadata>(0);
    Builder(*preface, *out).build();
    return out;
}

}  // namespace truv
