/*
 * Flattens the master metadata of a recording into the plain record that the clip documents are
 * written from. The record is reset first and then filled field by field through the getters;
 * fixed arrays are copied at the size the record declares. The video and sub-stream timecodes come
 * last, since they are computed from the rate, begin and duration already copied into the record.
 * The result tells the caller whether those timecodes were halved and whether the clip is
 * drop-frame.
 */
#include "writer/metafiles/mf_clip_records.h"

#include <algorithm>
#include <cstring>

#include "writer/metafiles/mf_enum_texts.h"

namespace NorlWriter {

namespace {

constexpr std::int32_t kPortMxf = 7;
constexpr std::int32_t kPortOthers = 8;

// N is taken from the destination, so the source must hold at least as many elements as the
// record's array; the pointer itself carries no length to check.
template <class T, std::size_t N>
void copyArray(T (&out)[N], const T* in) {
    std::copy(in, in + N, out);
}

}  // namespace

ClipRecordResult toClipInfoRecord(MasterMetadata::TRUVKOBMasterMetadataEx& meta, StructTRUVKOBMasterMetadataEx& out) {
    // The reset lets a record be used again: metadata entries beyond the new count and the spare
    // byte of materialUmid go back to zero instead of keeping old values.
    out = StructTRUVKOBMasterMetadataEx();
    copyArray(out.major, meta.getMajor());
    copyArray(out.minor, meta.getMinor());
    out.dropFrame = meta.getDropFrame() ? 1 : 0;
    // materialUmid has 33 bytes for a 32-byte UMID. copyArray would read 33 from the source, so
    // the length is given here and the last byte stays zero.
    std::memcpy(out.materialUmid, meta.getMaterialPackageUID(), 32);
    copyArray(out.companyName, meta.getCompanyName());
    copyArray(out.productName, meta.getProductName());
    copyArray(out.versionString, meta.getVersionString());
    out.creationDate = meta.getCreationDate();
    out.modifiedDate = meta.getModifiedDate();
    out.duration = meta.getDuration();
    out.playable = meta.getPlayable() ? 1 : 0;
    copyArray(out.videoUmid, meta.getVideoUmid());
    out.videoType = meta.getType();
    out.fps = meta.getFps();
    out.aspectRatio[0] = meta.getAspectRatio().numerator;
    out.aspectRatio[1] = meta.getAspectRatio().denominator;
    out.videoClipBegin = meta.getVideoClipBegin();
    out.videoClipEnd = meta.getVideoClipEnd();
    out.singleSequence = meta.getSingleSequence();
    out.constantBFrames = meta.getConstantBFrames();
    out.lowDelay = meta.getLowDelay();
    out.closedGOP = meta.getClosedGOP();
    out.identicalGOP = meta.getIdenticalGOP();
    out.maxGOP = meta.getMaxGOP();
    out.bPictureCount = meta.getBPictureCount();
    out.profileAndLevel = meta.getProfileAndLevel();
    out.halfVerticalResolution = meta.getHalfVerticalResolution();
    out.discAudioSamplingRate[0] = meta.getDiscAudioSamplingRate().numerator;
    out.discAudioSamplingRate[1] = meta.getDiscAudioSamplingRate().denominator;
    out.discChNum = meta.getDiscChNum();
    // Has to be set before the channel loop, which passes it to toAudioCodecType.
    out.quantizationBits = static_cast<std::int32_t>(meta.getDiscQuantizationBits());
    const std::uint32_t recorded = meta.getChNum();
    for (int k = 0; k < 8; ++k) {
        copyArray(out.fixedChannelStatus[k], meta.getDiscFixedChannelStatusData(k));
        copyArray(out.audioUmid[k], meta.getDiscAudioUmid(k));
        // Audio modes are kept per channel pair: channels 0 and 1 use mode 0, channels 6 and 7 use
        // mode 3.
        out.audioType[k] = toAudioCodecType(static_cast<std::int32_t>(meta.getAudioMode(k / 2)), out.quantizationBits);
        // The split follows getChNum, not the disc channel number. With 3 recorded channels,
        // indices 0 to 2 get 7 and indices 3 to 7 get 8.
        out.audioRecPort[k] = static_cast<std::uint32_t>(k) < recorded ? kPortMxf : kPortOthers;
    }
    copyArray(out.subStreamUmid, meta.getSubStreamUmid());
    out.subStreamClipBegin = meta.getSubStreamClipBegin();
    out.metaNumber = static_cast<std::int32_t>(meta.getMetaNumber());
    // metaNumber keeps the number as the metadata gives it, while the record has room for three
    // entries. A count of 5 is stored as 5 with entries 0 to 2 filled, so metaNumber must not be
    // used as the bound for reading meta.
    const std::uint32_t entries = std::min<std::uint32_t>(meta.getMetaNumber(), 3);
    for (std::uint32_t i = 0; i < entries; ++i) {
        out.meta[i].type = meta.getMetaType(static_cast<int>(i));
        copyArray(out.meta[i].unknownType, meta.getMetaUnknownType(static_cast<int>(i)));
    }
    out.rtMetaType = meta.getRTMetaType();
    copyArray(out.rtMetaUnknownType, meta.getRTMetaUnknownType());
    out.startTimecode = static_cast<std::int64_t>(meta.getStartTimecode());
    copyArray(out.modelName, meta.getModelName());
    copyArray(out.serialNo, meta.getSerialNo());
    copyArray(out.norlVersion, meta.getNorlVersion());
    copyArray(out.clipId, meta.targetIdText);
    out.ltcChanges = meta.ltcChanges;
    out.bodyUmidTables = meta.lists;
    out.klvPackets = meta.klvPackets;

    ClipTimecodes tc;
    ClipRecordResult result;
    result.dropFrame = out.dropFrame != 0;
    // The out-points come from begin plus duration; the copied videoClipEnd plays no part in them.
    result.halved = clipInfoTimecodes(out.fps, result.dropFrame, out.videoClipBegin, out.duration, tc);
    out.videoIn = tc.videoIn;
    out.videoOut = tc.videoOut;
    out.subStreamIn = tc.subStreamIn;
    out.subStreamOut = tc.subStreamOut;
    return result;
}

}  // namespace NorlWriter
