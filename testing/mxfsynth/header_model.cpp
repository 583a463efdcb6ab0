/*
 * Turns a clip description into the ordered list of metadata sets for an MXF header. Each set gets
 * an instance UID when it is created, and a parent refers to a child by storing that UID, so sets
 * can be linked before they are placed. Helpers return small blocks of linked sets, and make joins
 * these with the package-level sets in the order the clip asks for. UIDs come from the clip's seed
 * and a running counter, so equal input gives equal output, while creating sets in another order
 * changes their UIDs.
 */
#include "testing/mxfsynth/mxfsynth/header_model.h"

#include "testing/mxfsynth/mxfsynth/byte_writer.h"
#include "testing/mxfsynth/mxfsynth/tables.h"

namespace mxfsynth {

// Material type 0x0d (byte 10), as the formats' own clips carry.
UMID makeUmid(uint32_t n)
{
    // The first 16 bytes are the label, the length byte and the instance number. The length 0x13
    // counts the 19 bytes after it, from index 13 to 31.
    UMID umid{0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0d, 0x20, 0x13, 0x00, 0x00, 0x00};
    // Fills the material number from n alone, so the same n gives the same UMID. The product wraps
    // at 32 bits and its four bytes are used in turn, while i * 17 keeps the groups of four from
    // being equal. For n = 1 the product is 0x9E3779B1, so byte 16 is 0xB1 ^ 0x10 = 0xA1.
    for (size_t i = 16; i < umid.size(); ++i)
        umid[i] = uint8_t((n * 2654435761u) >> ((i % 4) * 8)) ^ uint8_t(i * 17);
    return umid;
}

namespace {

using Block = std::vector<MetadataSet>;

// Serves a single make call. The counter is never reset, so a second call on the same object would
// produce other UIDs.
class HeaderMaker {
public:
    explicit HeaderMaker(const ClipModel& clip) : m_clip(clip) {}
    std::vector<MetadataSet> make();

private:
    UUID nextUid();
    MetadataSet newSet(const std::string& name, const std::string& keyName);
    static void add(MetadataSet& set, const std::string& property, Bytes value);
    static Bytes uidBytes(const UUID& u) { return Bytes(u.begin(), u.end()); }
    static Bytes uidArray(const std::vector<UUID>& uids);
    Block track(uint32_t trackID, uint32_t trackNumber, const std::string& dataDefinition, UUID& trackUid,
                const UMID* clipSource, uint32_t sourceTrack);
    Block timecodeTrack(UUID& trackUid);
    Block pictureDescriptor(const EssenceTrack& t, const PictureTrack& p, UUID& uid);
    Block soundDescriptor(const EssenceTrack& t, const SoundTrack& s, UUID& uid);
    Block dataDescriptor(const EssenceTrack& t, const DataTrack& s, UUID& uid);
    Block textDM(UUID& trackUid);
    Block staticDMTrack(uint32_t trackID, const MetadataSet& framework, UUID& trackUid);
    Block as11DM(std::vector<UUID>& trackUids);
    void fileDescriptorBase(MetadataSet& set, uint32_t linkedTrack, const UL& container);

    // A reference, not a copy, so the clip must outlive the maker.
    const ClipModel& m_clip;
    uint32_t m_counter = 0;
};

// Derives a UID from the seed and the next counter value instead of a random source, which keeps
// headers repeatable. The unsigned arithmetic is meant to wrap.
UUID HeaderMaker::nextUid()
{
    UUID u{};
    const uint32_t n = ++m_counter;
    for (size_t i = 0; i < u.size(); ++i)
        u[i] = uint8_t((m_clip.seed * 0x9E3779B9u + n * 0x85EBCA6Bu) >> ((i % 4) * 8)) ^ uint8_t(i * 29 + n);
    // Replaces the top four bits of byte 6 with the version and the top two of byte 8 with the
    // variant. A byte 6 of 0xAB becomes 0x4B, and a byte 8 of 0xE5 becomes 0xA5.
    u[6] = uint8_t((u[6] & 0x0F) | 0x40); // version 4 form
    u[8] = uint8_t((u[8] & 0x3F) | 0x80);
    return u;
}

// The instance UID is added at once, so uidOf works on the new set before its other properties
// exist. Each call uses up one counter value.
MetadataSet HeaderMaker::newSet(const std::string& name, const std::string& keyName)
{
    MetadataSet set;
    set.name = name;
    set.key = tables::setKey(keyName);
    add(set, "InterchangeObject.InstanceUID", uidBytes(nextUid()));
    return set;
}

// Looks up the tag and label by the property's name and appends. Properties keep the order of the
// calls, and a name added twice appears twice. The value must already be in its encoded form.
void HeaderMaker::add(MetadataSet& set, const std::string& property, Bytes value)
{
    const tables::PropertyDef& def = tables::property(property);
    set.properties.push_back({def.tag, ulFromHex(def.ul), std::move(value)});
}

// The array form used in MXF sets: element count, element size, then the elements. Two UIDs take 4
// + 4 + 32 = 40 bytes, and an empty list still gives the 8-byte head.
Bytes HeaderMaker::uidArray(const std::vector<UUID>& uids)
{
    Bytes b;
    ByteWriter w(b);
    w.u32(uint32_t(uids.size()));
    w.u32(16);
    for (const UUID& u : uids)
        w.bytes(u);
    return b;
}

static UUID uidOf(const MetadataSet& set)
{
    UUID u{};
    // 0x3C0A is the tag of the instance UID. The result is used without a check, so the set must
    // come from newSet.
    const Property* p = set.find(0x3C0A);
    std::copy(p->value.begin(), p->value.end(), u.begin());
    return u;
}

// Builds a track, its sequence and one source clip covering the whole duration, and returns them
// parent first. The track's UID goes out through trackUid for the package's track list.
Block HeaderMaker::track(uint32_t trackID, uint32_t trackNumber, const std::string& dataDefinition,
                         UUID& trackUid, const UMID* clipSource, uint32_t sourceTrack)
{
    MetadataSet t = newSet("Track", "Track");
    MetadataSet seq = newSet("Sequence", "Sequence");
    MetadataSet clip = newSet("SourceClip", "SourceClip");
    const Bytes dd = ulBytes(tables::label(dataDefinition));
    const Bytes duration = be64(uint64_t(m_clip.duration));
    add(clip, "StructuralComponent.DataDefinition", dd);
    add(clip, "StructuralComponent.Duration", duration);
    add(clip, "SourceClip.StartPosition", be64(0));
    // A material package track names the source package and track it plays. A source package track
    // passes null and gets 32 zero bytes with track 0, which ends the chain of references.
    add(clip, "SourceClip.SourcePackageID", clipSource ? Bytes(clipSource->begin(), clipSource->end()) : Bytes(32, 0));
    add(clip, "SourceClip.SourceTrackID", be32(clipSource ? sourceTrack : 0));
    add(seq, "StructuralComponent.DataDefinition", dd);
    add(seq, "StructuralComponent.Duration", duration);
    add(seq, "Sequence.StructuralComponents", uidArray({uidOf(clip)}));
    add(t, "GenericTrack.TrackID", be32(trackID));
    add(t, "GenericTrack.TrackNumber", be32(trackNumber));
    add(t, "Track.EditRate", rationalBytes(m_clip.editRate));
    add(t, "Track.Origin", be64(0));
    add(t, "GenericTrack.Sequence", uidBytes(uidOf(seq)));
    trackUid = uidOf(t);
    // The list takes copies, so a property added to one of these sets after this point would be
    // lost. The other helpers have the same constraint.
    return {t, seq, clip};
}

// Like track, but with a timecode component in place of the source clip. The start timecode must
// be present, as it is read unchecked; make tests for it first.
Block HeaderMaker::timecodeTrack(UUID& trackUid)
{
    MetadataSet t = newSet("Track", "Track");
    MetadataSet seq = newSet("Sequence", "Sequence");
    MetadataSet tc = newSet("TimecodeComponent", "TimecodeComponent");
    const Bytes dd = ulBytes(tables::label("DD.Timecode"));
    const Bytes duration = be64(uint64_t(m_clip.duration));
    add(tc, "StructuralComponent.DataDefinition", dd);
    add(tc, "StructuralComponent.Duration", duration);
    add(tc, "TimecodeComponent.RoundedTimecodeBase", be16(m_clip.timecodeBase));
    add(tc, "TimecodeComponent.StartTimecode", be64(uint64_t(*m_clip.startTimecode)));
    add(tc, "TimecodeComponent.DropFrame", Bytes{uint8_t(m_clip.dropFrame ? 1 : 0)});
    add(seq, "StructuralComponent.DataDefinition", dd);
    add(seq, "StructuralComponent.Duration", duration);
    add(seq, "Sequence.StructuralComponents", uidArray({uidOf(tc)}));
    // The ID is fixed at 1, so essence tracks need other IDs when the clip has a timecode.
    // Material and source package can both use 1 because track IDs count only within their
    // package.
    add(t, "GenericTrack.TrackID", be32(1));
    add(t, "GenericTrack.TrackNumber", be32(0));
    add(t, "Track.EditRate", rationalBytes(m_clip.editRate));
    add(t, "Track.Origin", be64(0));
    add(t, "GenericTrack.Sequence", uidBytes(uidOf(seq)));
    trackUid = uidOf(t);
    return {t, seq, tc};
}

// Properties shared by the file descriptors, including the multiple descriptor. That one passes
// track 0, which leaves the link out because it stands for no single track. The sample rate is the
// clip's edit rate for sound too; the audio sampling rate is a property of its own.
void HeaderMaker::fileDescriptorBase(MetadataSet& set, uint32_t linkedTrack, const UL& container)
{
    if (linkedTrack)
        add(set, "FileDescriptor.LinkedTrackID", be32(linkedTrack));
    add(set, "FileDescriptor.SampleRate", rationalBytes(m_clip.editRate));
    add(set, "FileDescriptor.ContainerDuration", be64(uint64_t(m_clip.duration)));
    add(set, "FileDescriptor.EssenceContainer", ulBytes(container));
}

// Returns the descriptor, followed by its sub-descriptor if there is one. uid receives the
// descriptor's own UID.
Block HeaderMaker::pictureDescriptor(const EssenceTrack& t, const PictureTrack& p, UUID& uid)
{
    // Indexed by the enum's value, so the order has to follow PictureDescriptorKind. The sound and
    // label tables further down depend on their enums in the same way.
    static const char* names[] = {"CDCIEssenceDescriptor", "MPEGVideoDescriptor", "RGBAEssenceDescriptor"};
    const char* name = names[int(p.kind)];
    MetadataSet d = newSet(name, name);
    fileDescriptorBase(d, t.trackID, p.essenceContainer);
    add(d, "GenericPictureEssenceDescriptor.FrameLayout", Bytes{p.frameLayout});
    add(d, "GenericPictureEssenceDescriptor.StoredWidth", be32(p.storedWidth));
    add(d, "GenericPictureEssenceDescriptor.StoredHeight", be32(p.storedHeight));
    // Zero means that no sampled size was given, and the stored size is written instead: a stored
    // height of 544 gives a sampled height of 544.
    add(d, "GenericPictureEssenceDescriptor.SampledWidth", be32(p.sampledWidth ? p.sampledWidth : p.storedWidth));
    add(d, "GenericPictureEssenceDescriptor.SampledHeight", be32(p.sampledHeight ? p.sampledHeight : p.storedHeight));
    add(d, "GenericPictureEssenceDescriptor.DisplayWidth", be32(p.displayWidth));
    add(d, "GenericPictureEssenceDescriptor.DisplayHeight", be32(p.displayHeight));
    // The cast keeps the bit pattern, so an offset of -1 is written as FFFFFFFF, its two's
    // complement form.
    add(d, "GenericPictureEssenceDescriptor.DisplayXOffset", be32(uint32_t(p.displayXOffset)));
    add(d, "GenericPictureEssenceDescriptor.DisplayYOffset", be32(uint32_t(p.displayYOffset)));
    add(d, "GenericPictureEssenceDescriptor.AspectRatio", rationalBytes(p.aspectRatio));
    // Same array form as uidArray but with 4-byte elements; a map of two lines takes 16 bytes.
    Bytes lineMap;
    ByteWriter lw(lineMap);
    lw.u32(uint32_t(p.videoLineMap.size()));
    lw.u32(4);
    for (int32_t line : p.videoLineMap)
        lw.u32(uint32_t(line));
    add(d, "GenericPictureEssenceDescriptor.VideoLineMap", lineMap);
    add(d, "GenericPictureEssenceDescriptor.SignalStandard", Bytes{p.signalStandard});
    if (p.fieldDominance)
        add(d, "GenericPictureEssenceDescriptor.FieldDominance", Bytes{*p.fieldDominance});
    add(d, "GenericPictureEssenceDescriptor.PictureEssenceCoding", ulBytes(p.pictureEssenceCoding));
    if (p.transferCharacteristic)
        add(d, "GenericPictureEssenceDescriptor.TransferCharacteristic", ulBytes(*p.transferCharacteristic));
    if (p.codingEquations)
        add(d, "GenericPictureEssenceDescriptor.CodingEquations", ulBytes(*p.codingEquations));
    if (p.colourPrimaries)
        add(d, "GenericPictureEssenceDescriptor.ColorPrimaries", ulBytes(*p.colourPrimaries));
    // The MPEG descriptor is a kind of CDCI descriptor and needs these as well; only RGBA goes
    // without them.
    if (p.kind != PictureDescriptorKind::RGBA) {
        add(d, "CDCIEssenceDescriptor.ComponentDepth", be32(p.componentDepth));
        add(d, "CDCIEssenceDescriptor.HorizontalSubsampling", be32(p.horizontalSubsampling));
        add(d, "CDCIEssenceDescriptor.VerticalSubsampling", be32(p.verticalSubsampling));
        add(d, "CDCIEssenceDescriptor.ColorSiting", Bytes{p.colorSiting});
        // Black and white levels are given for 8 bits and shifted up for deeper samples. At 10
        // bits the shift is 2, so 16 becomes 64 and 235 becomes 940. Depths of 8 or less keep a
        // shift of 0, which also avoids an unsigned underflow.
        const uint32_t shift = p.componentDepth > 8 ? p.componentDepth - 8 : 0;
        add(d, "CDCIEssenceDescriptor.BlackRefLevel", be32(16u << shift));
        add(d, "CDCIEssenceDescriptor.WhiteRefLevel", be32(235u << shift));
        add(d, "CDCIEssenceDescriptor.ColorRange", be32((225u << shift) + (shift ? (1u << shift) - 1 : 0)));
    }
    // Depends on the mpeg value alone, not on the kind, so an AVC track can use the MPEG
    // descriptor without these properties.
    if (p.mpeg) {
        const MpegProperties& m = *p.mpeg;
        add(d, "MPEGVideoDescriptor.SingleSequence", Bytes{uint8_t(m.singleSequence)});
        add(d, "MPEGVideoDescriptor.ConstantBFrames", Bytes{uint8_t(m.constantBFrames)});
        add(d, "MPEGVideoDescriptor.CodedContentType", Bytes{m.codedContentType});
        add(d, "MPEGVideoDescriptor.LowDelay", Bytes{uint8_t(m.lowDelay)});
        add(d, "MPEGVideoDescriptor.ClosedGOP", Bytes{uint8_t(m.closedGOP)});
        add(d, "MPEGVideoDescriptor.IdenticalGOP", Bytes{uint8_t(m.identicalGOP)});
        add(d, "MPEGVideoDescriptor.MaxGOP", be16(m.maxGOP));
        add(d, "MPEGVideoDescriptor.MaxBPictureCount", be16(m.maxBPictureCount));
        add(d, "MPEGVideoDescriptor.BitRate", be32(m.bitRate));
        add(d, "MPEGVideoDescriptor.ProfileAndLevel", Bytes{m.profileAndLevel});
    }
    Block block;
    // At most one sub-descriptor is written, and AVC wins if both are set. The link to it is added
    // to d before d is copied into the block.
    if (p.avc) {
        const AvcSubDescriptor& a = *p.avc;
        MetadataSet s = newSet("AVCSubDescriptor", "AVCSubDescriptor");
        add(s, "AVCSubDescriptor.AVCDecodingDelay", Bytes{a.decodingDelay});
        add(s, "AVCSubDescriptor.AVCMaximumGOPSize", be16(a.maximumGOPSize));
        add(s, "AVCSubDescriptor.AVCMaximumBPictureCount", be16(a.maximumBPictureCount));
        add(s, "AVCSubDescriptor.AVCMaximumBitrate", be32(a.maximumBitrate));
        add(s, "AVCSubDescriptor.AVCProfile", Bytes{a.profile});
        add(s, "AVCSubDescriptor.AVCProfileConstraint", Bytes{a.profileConstraint});
        add(s, "AVCSubDescriptor.AVCLevel", Bytes{a.level});
        add(s, "AVCSubDescriptor.AVCMaximumRefFrames", Bytes{a.maximumRefFrames});
        add(s, "AVCSubDescriptor.AVCClosedGOPIndicator", Bytes{uint8_t(a.closedGOP)});
        add(d, "GenericDescriptor.SubDescriptors", uidArray({uidOf(s)}));
        block.push_back(d);
        block.push_back(s);
    } else if (p.mpeg4Visual) {
        const Mpeg4VisualSubDescriptor& v = *p.mpeg4Visual;
        MetadataSet s = newSet("MPEG4VisualSubDescriptor", "MPEG4VisualSubDescriptor");
        add(s, "MPEG4VisualSubDescriptor.MPEG4VisualClosedGOV", Bytes{uint8_t(v.closedGOV)});
        if (v.profileAndLevel) add(s, "MPEG4VisualSubDescriptor.MPEG4VisualProfileAndLevel", Bytes{*v.profileAndLevel});
        if (v.bitRate) add(s, "MPEG4VisualSubDescriptor.MPEG4VisualBitRate", be32(*v.bitRate));
        add(d, "GenericDescriptor.SubDescriptors", uidArray({uidOf(s)}));
        block.push_back(d);
        block.push_back(s);
    } else {
        block.push_back(d);
    }
    uid = uidOf(d);
    return block;
}

// Returns the sound descriptor followed by one set per channel or group label.
Block HeaderMaker::soundDescriptor(const EssenceTrack& t, const SoundTrack& s, UUID& uid)
{
    static const char* names[] = {"GenericSoundEssenceDescriptor", "WaveAudioDescriptor", "AES3AudioDescriptor"};
    const char* name = names[int(s.kind)];
    MetadataSet d = newSet(name, name);
    fileDescriptorBase(d, t.trackID, s.essenceContainer);
    add(d, "GenericSoundEssenceDescriptor.AudioSamplingRate", rationalBytes(s.samplingRate));
    add(d, "GenericSoundEssenceDescriptor.Locked", Bytes{uint8_t(s.locked)});
    if (s.audioRefLevel)
        add(d, "GenericSoundEssenceDescriptor.AudioRefLevel", Bytes{uint8_t(*s.audioRefLevel)});
    add(d, "GenericSoundEssenceDescriptor.ChannelCount", be32(s.channelCount));
    add(d, "GenericSoundEssenceDescriptor.QuantizationBits", be32(s.quantizationBits));
    if (s.soundEssenceCoding)
        add(d, "GenericSoundEssenceDescriptor.SoundEssenceCoding", ulBytes(*s.soundEssenceCoding));
    // Byte layout figures belong to the wave and AES3 descriptors; the generic one has none.
    if (s.kind != SoundDescriptorKind::Generic) {
        // Bits are rounded up to whole bytes: 4 channels of 20 or 24 bits give 4 * 3 = 12 bytes.
        // At 48000 Hz that makes 12 * 48000 = 576000 bytes per second.
        const uint32_t blockAlign = s.channelCount * ((s.quantizationBits + 7) / 8);
        add(d, "WaveAudioDescriptor.BlockAlign", be16(uint16_t(blockAlign)));
        // A zero denominator gives a rate of 0 instead of a division by zero. Fractional rates are
        // cut to whole numbers, so 48000000/1001 counts as 47952.
        const uint32_t rate = s.samplingRate.denominator ? uint32_t(s.samplingRate.numerator / s.samplingRate.denominator) : 0;
        add(d, "WaveAudioDescriptor.AvgBps", be32(blockAlign * rate));
    }
    Block block;
    std::vector<UUID> labelUids;
    for (const McaLabel& l : s.mcaLabels) {
        static const char* labelNames[] = {"AudioChannelLabelSubDescriptor", "SoundfieldGroupLabelSubDescriptor",
                                           "GroupOfSoundfieldGroupsLabelSubDescriptor"};
        const char* labelName = labelNames[int(l.kind)];
        MetadataSet m = newSet(labelName, labelName);
        add(m, "MCALabelSubDescriptor.MCALabelDictionaryID", ulBytes(l.dictionaryID));
        add(m, "MCALabelSubDescriptor.MCALinkID", uidBytes(l.linkID));
        if (l.tagSymbol) add(m, "MCALabelSubDescriptor.MCATagSymbol", utf16(*l.tagSymbol));
        if (l.tagName) add(m, "MCALabelSubDescriptor.MCATagName", utf16(*l.tagName));
        if (l.channelID) add(m, "MCALabelSubDescriptor.MCAChannelID", be32(*l.channelID));
        // Written one byte per character, unlike the tag symbol and tag name, which are UTF-16.
        if (l.spokenLanguage)
            add(m, "MCALabelSubDescriptor.RFC5646SpokenLanguage", Bytes(l.spokenLanguage->begin(), l.spokenLanguage->end()));
        // Written whenever the link is set, whatever the label's kind, so the caller should give
        // it to channel labels only. The group link below is likewise meant for soundfield groups.
        if (l.soundfieldGroupLink)
            add(m, "AudioChannelLabelSubDescriptor.SoundfieldGroupLinkID", uidBytes(*l.soundfieldGroupLink));
        if (l.groupOfGroupsLinks)
            add(m, "SoundfieldGroupLabelSubDescriptor.GroupOfSoundfieldGroupsLinkID", uidArray(*l.groupOfGroupsLinks));
        labelUids.push_back(uidOf(m));
        block.push_back(m);
    }
    // Without labels the property is left out altogether rather than written as an empty array.
    if (!labelUids.empty()) add(d, "GenericDescriptor.SubDescriptors", uidArray(labelUids));
    // The descriptor goes in front only now because it could not be completed before the labels'
    // UIDs were known.
    block.insert(block.begin(), d);
    uid = uidOf(d);
    return block;
}

// The container label picks the set: ancillary data has its own descriptor, and any other
// container gets the generic one.
Block HeaderMaker::dataDescriptor(const EssenceTrack& t, const DataTrack& data, UUID& uid)
{
    const char* name = data.essenceContainer == tables::label("EC.ANC") ? "ANCDataDescriptor" : "GenericDataEssenceDescriptor";
    MetadataSet d = newSet(name, name);
    fileDescriptorBase(d, t.trackID, data.essenceContainer);
    uid = uidOf(d);
    return {d};
}

// Builds the chain from the text object up to its static track, so each new set can point at one
// that exists, and returns it from the track down. The clip must have a textDM, which make checks.
Block HeaderMaker::textDM(UUID& trackUid)
{
    const TextDM& text = *m_clip.textDM;
    const char* objectName = text.utf16 ? "UTF16TextBasedSet" : "UTF8TextBasedSet";
    MetadataSet object = newSet(objectName, objectName);
    add(object, "TextBasedObject.TextBasedMetadataPayloadSchemaID", ulBytes(text.payloadScheme));
    add(object, "TextBasedObject.TextMIMEMediaType", utf16(text.mimeType));
    add(object, "TextBasedObject.RFC5646TextLanguageCode", utf16(text.language));
    add(object, "TextBasedObject.TextDataDescription", utf16("NRT metadata"));
    // Property and encoding have to change together: UTF-16 text is converted, whereas UTF-8 text
    // is copied byte for byte.
    add(object, text.utf16 ? "UTF16TextBasedSet.UTF16TextData" : "UTF8TextBasedSet.UTF8TextData",
        text.utf16 ? utf16(text.xml) : Bytes(text.xml.begin(), text.xml.end()));
    MetadataSet framework = newSet("TextBasedDMFramework", "TextBasedDMFramework");
    add(framework, "TextBasedDMFramework.TextBasedObject", uidBytes(uidOf(object)));
    MetadataSet segment = newSet("DMSegment", "DMSegment");
    const Bytes dd = ulBytes(tables::label("DD.DescriptiveMetadata"));
    add(segment, "StructuralComponent.DataDefinition", dd);
    add(segment, "DMSegment.DMFramework", uidBytes(uidOf(framework)));
    MetadataSet seq = newSet("Sequence", "Sequence");
    add(seq, "StructuralComponent.DataDefinition", dd);
    add(seq, "Sequence.StructuralComponents", uidArray({uidOf(segment)}));
    // A static track has no position in time, so it gets no edit rate or origin, and its sequence
    // and segment get no duration.
    MetadataSet t = newSet("StaticTrack", "StaticTrack");
    add(t, "GenericTrack.TrackID", be32(1000));
    add(t, "GenericTrack.TrackNumber", be32(0));
    add(t, "GenericTrack.Sequence", uidBytes(uidOf(seq)));
    trackUid = uidOf(t);
    return {t, seq, segment, framework, object};
}

// A static track whose sequence holds one DM segment pointing at `framework`.
Block HeaderMaker::staticDMTrack(uint32_t trackID, const MetadataSet& framework, UUID& trackUid)
{
    // The framework is copied into the result, so its properties have to be complete before the
    // call.
    const Bytes dd = ulBytes(tables::label("DD.DescriptiveMetadata"));
    MetadataSet segment = newSet("DMSegment", "DMSegment");
    add(segment, "StructuralComponent.DataDefinition", dd);
    add(segment, "DMSegment.DMFramework", uidBytes(uidOf(framework)));
    MetadataSet seq = newSet("Sequence", "Sequence");
    add(seq, "StructuralComponent.DataDefinition", dd);
    add(seq, "Sequence.StructuralComponents", uidArray({uidOf(segment)}));
    MetadataSet t = newSet("StaticTrack", "StaticTrack");
    add(t, "GenericTrack.TrackID", be32(trackID));
    add(t, "GenericTrack.TrackNumber", be32(0));
    add(t, "GenericTrack.Sequence", uidBytes(uidOf(seq)));
    trackUid = uidOf(t);
    return {t, seq, segment, framework};
}

// Adds up to three tracks: core, UK DPP and segmentation, with the fixed IDs 1001, 1002 and 1003.
// Their UIDs are appended to trackUids in that order. Essence tracks of the same clip must keep
// clear of these IDs.
Block HeaderMaker::as11DM(std::vector<UUID>& trackUids)
{
    const AS11DM& dm = *m_clip.as11;
    Block out;
    UUID u{};
    MetadataSet core = newSet("AS11CoreFramework", "AS11CoreFramework");
    // The names are full property names, as add looks them up in the same table.
    for (const auto& [name, value] : dm.core)
        add(core, name, value);
    Block b = staticDMTrack(1001, core, u);
    out.insert(out.end(), b.begin(), b.end());
    trackUids.push_back(u);
    if (!dm.ukdpp.empty()) {
        MetadataSet ukdpp = newSet("UKDPPFramework", "UKDPPFramework");
        for (const auto& [name, value] : dm.ukdpp)
            add(ukdpp, name, value);
        b = staticDMTrack(1002, ukdpp, u);
        out.insert(out.end(), b.begin(), b.end());
        trackUids.push_back(u);
    }
    if (!dm.segments.empty()) {
        const Bytes dd = ulBytes(tables::label("DD.DescriptiveMetadata"));
        // Segments and frameworks are collected apart because the sequence needs their UIDs, yet
        // track and sequence come before them in the result.
        Block parts;
        std::vector<UUID> segmentUids;
        // Start position of the next segment, as the segments lie end to end. Durations of 100, 50
        // and 25 give starts of 0, 100 and 150, and the final 175 becomes the sequence's duration.
        int64_t total = 0;
        for (const AS11Segment& s : dm.segments) {
            MetadataSet framework = newSet("AS11SegmentationFramework", "AS11SegmentationFramework");
            add(framework, "AS11Segmentation.PartNumber", be16(s.partNumber));
            add(framework, "AS11Segmentation.PartTotal", be16(s.partTotal));
            MetadataSet segment = newSet("DMSegment", "DMSegment");
            add(segment, "StructuralComponent.DataDefinition", dd);
            add(segment, "StructuralComponent.Duration", be64(uint64_t(s.duration)));
            add(segment, "DMSegment.EventStartPosition", be64(uint64_t(total)));
            add(segment, "DMSegment.DMFramework", uidBytes(uidOf(framework)));
            segmentUids.push_back(uidOf(segment));
            parts.push_back(segment);
            parts.push_back(framework);
            total += s.duration;
        }
        MetadataSet seq = newSet("Sequence", "Sequence");
        add(seq, "StructuralComponent.DataDefinition", dd);
        add(seq, "StructuralComponent.Duration", be64(uint64_t(total)));
        add(seq, "Sequence.StructuralComponents", uidArray(segmentUids));
        // Segments have positions, so this is a timeline track with an edit rate and origin,
        // unlike the two static ones.
        MetadataSet t = newSet("Track", "Track");
        add(t, "GenericTrack.TrackID", be32(1003));
        add(t, "GenericTrack.TrackNumber", be32(0));
        add(t, "Track.EditRate", rationalBytes(m_clip.editRate));
        add(t, "Track.Origin", be64(0));
        add(t, "GenericTrack.Sequence", uidBytes(uidOf(seq)));
        trackUids.push_back(uidOf(t));
        out.push_back(t);
        out.push_back(seq);
        out.insert(out.end(), parts.begin(), parts.end());
    }
    return out;
}

// Works in three steps: create the sets and collect track UIDs, fill in the package-level sets,
// then copy everything out in the requested order.
std::vector<MetadataSet> HeaderMaker::make()
{
    // A fixed date, so that building the same clip again gives the same bytes.
    const Bytes date = timestamp(2026, 1, 1, 0, 0, 0);
    MetadataSet preface = newSet("Preface", "Preface");
    MetadataSet ident = newSet("Identification", "Identification");
    MetadataSet storage = newSet("ContentStorage", "ContentStorage");
    MetadataSet ecd = newSet("EssenceContainerData", "EssenceContainerData");
    MetadataSet mp = newSet("MaterialPackage", "MaterialPackage");
    MetadataSet sp = newSet("SourcePackage", "SourcePackage");

    // Tracks
    std::vector<UUID> mpTracks, spTracks, descriptorUids;
    Block mpTc, spTc, dm;
    if (m_clip.startTimecode) {
        UUID u{};
        mpTc = timecodeTrack(u);
        mpTracks.push_back(u);
        // A timecode on the source package needs both this flag and a start timecode. The second
        // call makes new sets with their own UIDs.
        if (m_clip.timecodeOnSourcePackage) {
            spTc = timecodeTrack(u);
            spTracks.push_back(u);
        }
    }
    std::vector<Block> mpEssence, spEssence, descriptors;
    for (const EssenceTrack& t : m_clip.tracks) {
        // Picture takes precedence over sound. A track with neither must carry data, because the
        // descriptor choice below reads it unchecked.
        const std::string dd = t.picture ? "DD.Picture" : t.sound ? "DD.Sound" : "DD.Data";
        UUID u{};
        // The material track has number 0 and refers to the source track with the same ID; the
        // real track number goes on the source track. u is reused, so each UID has to be stored
        // before the next call overwrites it.
        mpEssence.push_back(track(t.trackID, 0, dd, u, &m_clip.sourcePackageUID, t.trackID));
        mpTracks.push_back(u);
        spEssence.push_back(track(t.trackID, t.trackNumber, dd, u, nullptr, 0));
        spTracks.push_back(u);
        descriptors.push_back(t.picture ? pictureDescriptor(t, *t.picture, u)
                              : t.sound ? soundDescriptor(t, *t.sound, u)
                                        : dataDescriptor(t, *t.data, u));
        descriptorUids.push_back(u);
    }
    if (m_clip.textDM) {
        UUID u{};
        dm = textDM(u);
        mpTracks.push_back(u);
    }
    if (m_clip.as11) {
        // Adds its own track UIDs to mpTracks, so it has to run before the package's track list is
        // written. Descriptive tracks go on the material package only.
        const Block as11 = as11DM(mpTracks);
        dm.insert(dm.end(), as11.begin(), as11.end());
    }
    Block multiple;
    // One track's descriptor can hang directly on the source package. With two or more tracks, or
    // on request, a multiple descriptor takes its place and lists the others.
    UUID spDescriptor = descriptorUids.empty() ? UUID{} : descriptorUids.front();
    if (m_clip.multipleDescriptor || m_clip.tracks.size() > 1) {
        MetadataSet md = newSet("MultipleDescriptor", "MultipleDescriptor");
        fileDescriptorBase(md, 0, tables::label("EC.Multiple"));
        add(md, "MultipleDescriptor.SubDescriptorUIDs", uidArray(descriptorUids));
        spDescriptor = uidOf(md);
        multiple.push_back(md);
    }

    add(preface, "Preface.LastModifiedDate", date);
    add(preface, "Preface.Version", be16(0x0103));
    add(preface, "Preface.ObjectModelVersion", be32(1));
    add(preface, "Preface.Identifications", uidArray({uidOf(ident)}));
    add(preface, "Preface.ContentStorage", uidBytes(uidOf(storage)));
    add(preface, "Preface.OperationalPattern", ulBytes(m_clip.operationalPattern));
    add(preface, "Preface.EssenceContainers", batch(m_clip.essenceContainers));
    std::vector<UL> schemes;
    if (m_clip.textDM)
        schemes.push_back(tables::label("DMS.TextBased"));
    if (m_clip.as11) {
        schemes.push_back(tables::label("DMS.AS11Core"));
        // as11DM tests the same list, so this label appears exactly when a segmentation track has
        // been made.
        if (!m_clip.as11->segments.empty())
            schemes.push_back(tables::label("DMS.AS11Segmentation"));
    }
    add(preface, "Preface.DMSchemes", batch(schemes));

    add(ident, "Identification.ThisGenerationUID", uidBytes(nextUid()));
    add(ident, "Identification.CompanyName", utf16("Veridane"));
    add(ident, "Identification.ProductName", utf16("mxfsynth"));
    add(ident, "Identification.ProductVersion", Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 1});
    add(ident, "Identification.VersionString", utf16("1.0"));
    add(ident, "Identification.ProductUID", uidBytes(nextUid()));
    add(ident, "Identification.ModificationDate", date);
    add(ident, "Identification.ToolkitVersion", Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 1});
    add(ident, "Identification.Platform", utf16("mxfsynth"));

    add(storage, "ContentStorage.Packages", uidArray({uidOf(mp), uidOf(sp)}));
    add(storage, "ContentStorage.EssenceContainerData", uidArray({uidOf(ecd)}));
    add(ecd, "EssenceContainerData.LinkedPackageUID", Bytes(m_clip.sourcePackageUID.begin(), m_clip.sourcePackageUID.end()));
    add(ecd, "EssenceContainerData.IndexSID", be32(m_clip.indexSID));
    add(ecd, "EssenceContainerData.BodySID", be32(m_clip.bodySID));

    // The two packages differ here only in UMID, track list and the name, which the material
    // package alone carries.
    for (MetadataSet* pkg : {&mp, &sp}) {
        const UMID& umid = pkg == &mp ? m_clip.materialPackageUID : m_clip.sourcePackageUID;
        add(*pkg, "GenericPackage.PackageUID", Bytes(umid.begin(), umid.end()));
        if (pkg == &mp)
            add(*pkg, "GenericPackage.Name", utf16(m_clip.name));
        add(*pkg, "GenericPackage.PackageCreationDate", date);
        add(*pkg, "GenericPackage.PackageModifiedDate", date);
        add(*pkg, "GenericPackage.Tracks", uidArray(pkg == &mp ? mpTracks : spTracks));
    }
    add(sp, "SourcePackage.Descriptor", uidBytes(spDescriptor));

    // These are copies, so properties must not be added to the named sets after this line. The
    // source package is missing because its place depends on the order chosen below.
    std::vector<MetadataSet> out{preface, ident, storage, ecd, mp};
    auto append = [&](const Block& b) { out.insert(out.end(), b.begin(), b.end()); };
    // Grouped keeps each package together with its tracks: first the material package with the
    // descriptive sets, then the source package, and the descriptors at the end.
    if (m_clip.order == SetOrder::Grouped) {
        append(mpTc);
        for (const Block& b : mpEssence)
            append(b);
        append(dm);
        out.push_back(sp);
        append(spTc);
        for (const Block& b : spEssence)
            append(b);
        append(multiple);
        for (const Block& b : descriptors)
            append(b);
    } else if (m_clip.order == SetOrder::InterleavedDescriptorsLast) {
        append(mpTc);
        out.push_back(sp);
        append(spTc);
        // The three lists have one block per track, so one index serves them all. Here the two
        // packages' tracks alternate, and the source package stands before the first pair.
        for (size_t i = 0; i < descriptors.size(); ++i) {
            append(mpEssence[i]);
            append(spEssence[i]);
        }
        append(multiple);
        for (const Block& b : descriptors)
            append(b);
        append(dm);
    } else {
        // The remaining order puts each track's descriptor right after its pair of tracks, with
        // the multiple descriptor ahead of the first pair.
        append(mpTc);
        out.push_back(sp);
        append(spTc);
        append(multiple);
        for (size_t i = 0; i < descriptors.size(); ++i) {
            append(mpEssence[i]);
            append(spEssence[i]);
            append(descriptors[i]);
        }
        append(dm);
    }
    return out;
}

} // namespace

// The maker lives only for this call, and the result holds copies, so the clip is free to change
// or go away afterwards.
std::vector<MetadataSet> makeHeaderSets(const ClipModel& clip)
{
    return HeaderMaker(clip).make();
}

} // namespace mxfsynth
