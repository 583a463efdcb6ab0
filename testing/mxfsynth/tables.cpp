/*
 * Holds the fixed identifiers an MXF writer needs and hands them out by name. Four tables cover
 * set properties, set keys, labels and the keys of other KLV packets, each built on the first call
 * of its function and constant afterwards. A lookup scans one table for an exact name and throws
 * if there is none; property returns the row itself, while setKey, label and klvKey turn the row's
 * hex text into a UL. Two builders, elementKey and partitionKey, fill bytes into a fixed 16-byte
 * pattern instead, because their keys vary with the caller's arguments. The tables are the only
 * shared state, and no call order is required.
 */
#include "testing/mxfsynth/mxfsynth/tables.h"

#include <stdexcept>

namespace mxfsynth::tables {

// ST 377-1 / RP 210 properties; MPEG (ST 381-1), AVC (ST 381-3), text-based DM (ST 2057) and
// AS-11 properties have no static tag and get a fixed dynamic one here.
const std::vector<PropertyDef>& properties()
{
    // Each row gives the lookup name, the two-byte local tag and the property's UL as 32 hex
    // digits. Tags must stay unique, since a file's primer pack maps each tag to one UL. Tags from
    // 0x8000 up are the dynamic ones; 0x8300 to 0x8330 are taken by the AS-11 and UKDPP rows and
    // 0x8400 to 0x8407 by the audio labels, so a further UKDPP property can take 0x8331. Row order
    // has no effect, because rows are found by name and not by position or tag.
    static const std::vector<PropertyDef> table = {
        {"InterchangeObject.InstanceUID", 0x3C0A, "060e2b34010101010101150200000000"},
        {"InterchangeObject.GenerationUID", 0x0102, "060e2b34010101020520070108000000"},
        {"Preface.LastModifiedDate", 0x3B02, "060e2b34010101020702011002040000"},
        {"Preface.Version", 0x3B05, "060e2b34010101020301020105000000"},
        {"Preface.ObjectModelVersion", 0x3B07, "060e2b34010101020301020104000000"},
        {"Preface.PrimaryPackage", 0x3B08, "060e2b34010101040601010401080000"},
        {"Preface.Identifications", 0x3B06, "060e2b34010101020601010406040000"},
        {"Preface.ContentStorage", 0x3B03, "060e2b34010101020601010402010000"},
        {"Preface.OperationalPattern", 0x3B09, "060e2b34010101050102020300000000"},
        {"Preface.EssenceContainers", 0x3B0A, "060e2b34010101050102021002010000"},
        {"Preface.DMSchemes", 0x3B0B, "060e2b34010101050102021002020000"},
        {"Identification.ThisGenerationUID", 0x3C09, "060e2b34010101020520070101000000"},
        {"Identification.CompanyName", 0x3C01, "060e2b34010101020520070102010000"},
        {"Identification.ProductName", 0x3C02, "060e2b34010101020520070103010000"},
        {"Identification.ProductVersion", 0x3C03, "060e2b34010101020520070104000000"},
        {"Identification.VersionString", 0x3C04, "060e2b34010101020520070105010000"},
        {"Identification.ProductUID", 0x3C05, "060e2b34010101020520070107000000"},
        {"Identification.ModificationDate", 0x3C06, "060e2b34010101020702011002030000"},
        {"Identification.ToolkitVersion", 0x3C07, "060e2b3401010102052007010a000000"},
        {"Identification.Platform", 0x3C08, "060e2b34010101020520070106010000"},
        {"ContentStorage.Packages", 0x1901, "060e2b34010101020601010405010000"},
        {"ContentStorage.EssenceContainerData", 0x1902, "060e2b34010101020601010405020000"},
        {"EssenceContainerData.LinkedPackageUID", 0x2701, "060e2b34010101020601010601000000"},
        {"EssenceContainerData.IndexSID", 0x3F06, "060e2b34010101040103040500000000"},
        {"EssenceContainerData.BodySID", 0x3F07, "060e2b34010101040103040400000000"},
        {"GenericPackage.PackageUID", 0x4401, "060e2b34010101010101151000000000"},
        {"GenericPackage.Name", 0x4402, "060e2b34010101010103030201000000"},
        {"GenericPackage.PackageCreationDate", 0x4405, "060e2b34010101020702011001030000"},
        {"GenericPackage.PackageModifiedDate", 0x4404, "060e2b34010101020702011002050000"},
        {"GenericPackage.Tracks", 0x4403, "060e2b34010101020601010406050000"},
        {"SourcePackage.Descriptor", 0x4701, "060e2b34010101020601010402030000"},
        {"GenericTrack.TrackID", 0x4801, "060e2b34010101020107010100000000"},
        {"GenericTrack.TrackNumber", 0x4804, "060e2b34010101020104010300000000"},
        {"GenericTrack.TrackName", 0x4802, "060e2b34010101020107010201000000"},
        {"GenericTrack.Sequence", 0x4803, "060e2b34010101020601010402040000"},
        {"Track.EditRate", 0x4B01, "060e2b34010101020530040500000000"},
        {"Track.Origin", 0x4B02, "060e2b34010101020702010301030000"},
        {"StructuralComponent.DataDefinition", 0x0201, "060e2b34010101020407010000000000"},
        {"StructuralComponent.Duration", 0x0202, "060e2b34010101020702020101030000"},
        {"Sequence.StructuralComponents", 0x1001, "060e2b34010101020601010406090000"},
        {"TimecodeComponent.RoundedTimecodeBase", 0x1502, "060e2b34010101020404010102060000"},
        {"TimecodeComponent.StartTimecode", 0x1501, "060e2b34010101020702010301050000"},
        {"TimecodeComponent.DropFrame", 0x1503, "060e2b34010101010404010105000000"},
        {"SourceClip.StartPosition", 0x1201, "060e2b34010101020702010301040000"},
        {"SourceClip.SourcePackageID", 0x1101, "060e2b34010101020601010301000000"},
        {"SourceClip.SourceTrackID", 0x1102, "060e2b34010101020601010302000000"},
        {"DMSegment.EventStartPosition", 0x0601, "060e2b34010101020702010303030000"},
        {"DMSegment.TrackIDs", 0x6102, "060e2b34010101040107010500000000"},
        {"DMSegment.DMFramework", 0x6101, "060e2b340101010506010104020c0000"},
        {"FileDescriptor.LinkedTrackID", 0x3006, "060e2b34010101050601010305000000"},
        {"FileDescriptor.SampleRate", 0x3001, "060e2b34010101010406010100000000"},
        {"FileDescriptor.ContainerDuration", 0x3002, "060e2b34010101010406010200000000"},
        {"FileDescriptor.EssenceContainer", 0x3004, "060e2b34010101020601010401020000"},
        {"MultipleDescriptor.SubDescriptorUIDs", 0x3F01, "060e2b340101010406010104060b0000"},
        {"GenericPictureEssenceDescriptor.SignalStandard", 0x3215, "060e2b34010101050405011300000000"},
        {"GenericPictureEssenceDescriptor.FrameLayout", 0x320C, "060e2b34010101010401030104000000"},
        {"GenericPictureEssenceDescriptor.StoredWidth", 0x3203, "060e2b34010101010401050202000000"},
        {"GenericPictureEssenceDescriptor.StoredHeight", 0x3202, "060e2b34010101010401050201000000"},
        {"GenericPictureEssenceDescriptor.SampledWidth", 0x3205, "060e2b34010101010401050108000000"},
        {"GenericPictureEssenceDescriptor.SampledHeight", 0x3204, "060e2b34010101010401050107000000"},
        {"GenericPictureEssenceDescriptor.DisplayHeight", 0x3208, "060e2b3401010101040105010b000000"},
        {"GenericPictureEssenceDescriptor.DisplayWidth", 0x3209, "060e2b3401010101040105010c000000"},
        {"GenericPictureEssenceDescriptor.DisplayXOffset", 0x320A, "060e2b3401010101040105010d000000"},
        {"GenericPictureEssenceDescriptor.DisplayYOffset", 0x320B, "060e2b3401010101040105010e000000"},
        {"GenericPictureEssenceDescriptor.AspectRatio", 0x320E, "060e2b34010101010401010101000000"},
        {"GenericPictureEssenceDescriptor.VideoLineMap", 0x320D, "060e2b34010101020401030205000000"},
        {"GenericPictureEssenceDescriptor.FieldDominance", 0x3212, "060e2b34010101020401030106000000"},
        {"GenericPictureEssenceDescriptor.PictureEssenceCoding", 0x3201, "060e2b34010101020401060100000000"},
        {"GenericPictureEssenceDescriptor.TransferCharacteristic", 0x3210, "060e2b34010101020401020101010200"},
        {"GenericPictureEssenceDescriptor.CodingEquations", 0x321A, "060e2b34010101020401020101030100"},
        {"GenericPictureEssenceDescriptor.ColorPrimaries", 0x3219, "060e2b34010101090401020101060100"},
        {"CDCIEssenceDescriptor.ComponentDepth", 0x3301, "060e2b3401010102040105030a000000"},
        {"CDCIEssenceDescriptor.HorizontalSubsampling", 0x3302, "060e2b34010101010401050105000000"},
        {"CDCIEssenceDescriptor.VerticalSubsampling", 0x3308, "060e2b34010101020401050110000000"},
        {"CDCIEssenceDescriptor.ColorSiting", 0x3303, "060e2b34010101010401050106000000"},
        {"CDCIEssenceDescriptor.BlackRefLevel", 0x3304, "060e2b34010101010401050303000000"},
        {"CDCIEssenceDescriptor.WhiteRefLevel", 0x3305, "060e2b34010101010401050304000000"},
        {"CDCIEssenceDescriptor.ColorRange", 0x3306, "060e2b34010101020401050305000000"},
        {"MPEGVideoDescriptor.SingleSequence", 0x8001, "060e2b34010101050401060201020000"},
        {"MPEGVideoDescriptor.ConstantBFrames", 0x8002, "060e2b34010101050401060201030000"},
        {"MPEGVideoDescriptor.CodedContentType", 0x8003, "060e2b34010101050401060201040000"},
        {"MPEGVideoDescriptor.LowDelay", 0x8004, "060e2b34010101050401060201050000"},
        {"MPEGVideoDescriptor.ClosedGOP", 0x8005, "060e2b34010101050401060201060000"},
        {"MPEGVideoDescriptor.IdenticalGOP", 0x8006, "060e2b34010101050401060201070000"},
        {"MPEGVideoDescriptor.MaxGOP", 0x8007, "060e2b34010101050401060201080000"},
        {"MPEGVideoDescriptor.MaxBPictureCount", 0x8008, "060e2b34010101050401060201090000"},
        {"MPEGVideoDescriptor.BitRate", 0x8009, "060e2b340101010504010602010b0000"},
        {"MPEGVideoDescriptor.ProfileAndLevel", 0x800A, "060e2b340101010504010602010a0000"},
        {"GenericDescriptor.SubDescriptors", 0x8010, "060e2b34010101090601010406100000"},
        {"AVCSubDescriptor.AVCDecodingDelay", 0x8101, "060e2b340101010e04010606010e0000"},
        {"AVCSubDescriptor.AVCMaximumGOPSize", 0x8102, "060e2b340101010e0401060601080000"},
        {"AVCSubDescriptor.AVCMaximumBPictureCount", 0x8103, "060e2b340101010e0401060601090000"},
        {"AVCSubDescriptor.AVCMaximumBitrate", 0x8104, "060e2b340101010e04010606010b0000"},
        {"AVCSubDescriptor.AVCProfile", 0x8105, "060e2b340101010e04010606010a0000"},
        {"AVCSubDescriptor.AVCProfileConstraint", 0x8106, "060e2b340101010e04010606010c0000"},
        {"AVCSubDescriptor.AVCLevel", 0x8107, "060e2b340101010e04010606010d0000"},
        {"AVCSubDescriptor.AVCMaximumRefFrames", 0x8108, "060e2b340101010e04010606010f0000"},
        {"AVCSubDescriptor.AVCCodedContentKind", 0x8109, "060e2b340101010e0401060601040000"},
        {"AVCSubDescriptor.AVCClosedGOPIndicator", 0x810A, "060e2b340101010e0401060601060000"},
        {"MPEG4VisualSubDescriptor.MPEG4VisualProfileAndLevel", 0x8110, "060e2b340101010504010602020a0000"},
        {"MPEG4VisualSubDescriptor.MPEG4VisualBitRate", 0x8111, "060e2b340101010504010602020b0000"},
        {"MPEG4VisualSubDescriptor.MPEG4VisualClosedGOV", 0x8112, "060e2b34010101050401060202060000"},
        {"GenericSoundEssenceDescriptor.AudioSamplingRate", 0x3D03, "060e2b34010101050402030101010000"},
        {"GenericSoundEssenceDescriptor.Locked", 0x3D02, "060e2b34010101040402030104000000"},
        {"GenericSoundEssenceDescriptor.AudioRefLevel", 0x3D04, "060e2b34010101010402010103000000"},
        {"GenericSoundEssenceDescriptor.ChannelCount", 0x3D07, "060e2b34010101050402010104000000"},
        {"GenericSoundEssenceDescriptor.QuantizationBits", 0x3D01, "060e2b34010101040402030304000000"},
        {"GenericSoundEssenceDescriptor.SoundEssenceCoding", 0x3D06, "060e2b34010101020402040200000000"},
        {"WaveAudioDescriptor.BlockAlign", 0x3D0A, "060e2b34010101050402030201000000"},
        {"WaveAudioDescriptor.AvgBps", 0x3D09, "060e2b34010101050402030305000000"},
        {"TextBasedDMFramework.TextBasedObject", 0x8201, "060e2b340101010d0601010405410100"},
        {"TextBasedObject.TextBasedMetadataPayloadSchemaID", 0x8202, "060e2b340101010d0406080600000000"},
        {"TextBasedObject.TextMIMEMediaType", 0x8203, "060e2b340101010d0409020200000000"},
        {"TextBasedObject.RFC5646TextLanguageCode", 0x8204, "060e2b340101010d0301010202140000"},
        {"TextBasedObject.TextDataDescription", 0x8205, "060e2b340101010d0302010603020000"},
        {"UTF8TextBasedSet.UTF8TextData", 0x8206, "060e2b340101010d0301022003010000"},
        {"UTF16TextBasedSet.UTF16TextData", 0x8207, "060e2b340101010d0301022003020000"},
        // AMWA AS-11 core and segmentation, and the UK DPP shim
        // Multichannel audio labels (ST 377-4).
        {"MCALabelSubDescriptor.MCALabelDictionaryID", 0x8400, "060e2b340101010e0103070101000000"},
        {"MCALabelSubDescriptor.MCATagSymbol", 0x8401, "060e2b340101010e0103070102000000"},
        {"MCALabelSubDescriptor.MCATagName", 0x8402, "060e2b340101010e0103070103000000"},
        {"SoundfieldGroupLabelSubDescriptor.GroupOfSoundfieldGroupsLinkID", 0x8403, "060e2b340101010e0103070104000000"},
        {"MCALabelSubDescriptor.MCALinkID", 0x8404, "060e2b340101010e0103070105000000"},
        {"AudioChannelLabelSubDescriptor.SoundfieldGroupLinkID", 0x8405, "060e2b340101010e0103070106000000"},
        {"MCALabelSubDescriptor.MCAChannelID", 0x8406, "060e2b340101010e0103040a00000000"},
        {"MCALabelSubDescriptor.RFC5646SpokenLanguage", 0x8407, "060e2b340101010d0301010203150000"},
        {"AS11Core.SeriesTitle", 0x8300, "060e2b34010101010d0107010b010101"},
        {"AS11Core.ProgrammeTitle", 0x8301, "060e2b34010101010d0107010b010102"},
        {"AS11Core.EpisodeTitleNumber", 0x8302, "060e2b34010101010d0107010b010103"},
        {"AS11Core.ShimName", 0x8303, "060e2b34010101010d0107010b010104"},
        {"AS11Core.AudioTrackLayout", 0x8304, "060e2b34010101010d0107010b010105"},
        {"AS11Core.PrimaryAudioLanguage", 0x8305, "060e2b34010101010d0107010b010106"},
        {"AS11Core.ClosedCaptionsPresent", 0x8306, "060e2b34010101010d0107010b010107"},
        {"AS11Core.ClosedCaptionsType", 0x8307, "060e2b34010101010d0107010b010108"},
        {"AS11Core.ClosedCaptionsLanguage", 0x8308, "060e2b34010101010d0107010b010109"},
        {"AS11Core.ShimVersion", 0x8309, "060e2b34010101010d0107010b01010a"},
        {"AS11Segmentation.PartNumber", 0x830A, "060e2b34010101010d0107010b020101"},
        {"AS11Segmentation.PartTotal", 0x830B, "060e2b34010101010d0107010b020102"},
        {"UKDPP.ProductionNumber", 0x830C, "060e2b34010101010d0c010101010100"},
        {"UKDPP.Synopsis", 0x830D, "060e2b34010101010d0c010101010200"},
        {"UKDPP.Originator", 0x830E, "060e2b34010101010d0c010101010300"},
        {"UKDPP.CopyrightYear", 0x830F, "060e2b34010101010d0c010101010400"},
        {"UKDPP.OtherIdentifier", 0x8310, "060e2b34010101010d0c010101010500"},
        {"UKDPP.OtherIdentifierType", 0x8311, "060e2b34010101010d0c010101010600"},
        {"UKDPP.Genre", 0x8312, "060e2b34010101010d0c010101010700"},
        {"UKDPP.Distributor", 0x8313, "060e2b34010101010d0c010101010800"},
        {"UKDPP.PictureRatio", 0x8314, "060e2b34010101010d0c010101010900"},
        {"UKDPP.ThreeD", 0x8315, "060e2b34010101010d0c010101010a00"},
        {"UKDPP.ThreeDType", 0x8316, "060e2b34010101010d0c010101010b00"},
        {"UKDPP.ProductPlacement", 0x8317, "060e2b34010101010d0c010101010c00"},
        {"UKDPP.PSEPass", 0x8318, "060e2b34010101010d0c010101010d00"},
        {"UKDPP.PSEManufacturer", 0x8319, "060e2b34010101010d0c010101010e00"},
        {"UKDPP.PSEVersion", 0x831A, "060e2b34010101010d0c010101010f00"},
        {"UKDPP.VideoComments", 0x831B, "060e2b34010101010d0c010101011000"},
        {"UKDPP.SecondaryAudioLanguage", 0x831C, "060e2b34010101010d0c010101011100"},
        {"UKDPP.TertiaryAudioLanguage", 0x831D, "060e2b34010101010d0c010101011200"},
        {"UKDPP.AudioLoudnessStandard", 0x831E, "060e2b34010101010d0c010101011300"},
        {"UKDPP.AudioComments", 0x831F, "060e2b34010101010d0c010101011400"},
        {"UKDPP.LineUpStart", 0x8320, "060e2b34010101010d0c010101011500"},
        {"UKDPP.IdentClockStart", 0x8321, "060e2b34010101010d0c010101011600"},
        {"UKDPP.TotalNumberOfParts", 0x8322, "060e2b34010101010d0c010101011700"},
        {"UKDPP.TotalProgrammeDuration", 0x8323, "060e2b34010101010d0c010101011800"},
        {"UKDPP.AudioDescriptionPresent", 0x8324, "060e2b34010101010d0c010101011900"},
        {"UKDPP.AudioDescriptionType", 0x8325, "060e2b34010101010d0c010101011a00"},
        {"UKDPP.OpenCaptionsPresent", 0x8326, "060e2b34010101010d0c010101011b00"},
        {"UKDPP.OpenCaptionsType", 0x8327, "060e2b34010101010d0c010101011c00"},
        {"UKDPP.OpenCaptionsLanguage", 0x8328, "060e2b34010101010d0c010101011d00"},
        {"UKDPP.SigningPresent", 0x8329, "060e2b34010101010d0c010101011e00"},
        {"UKDPP.SignLanguage", 0x832A, "060e2b34010101010d0c010101011f00"},
        {"UKDPP.CompletionDate", 0x832B, "060e2b34010101010d0c010101012000"},
        {"UKDPP.TextlessElementsExist", 0x832C, "060e2b34010101010d0c010101012100"},
        {"UKDPP.ProgrammeHasText", 0x832D, "060e2b34010101010d0c010101012200"},
        {"UKDPP.ProgrammeTextLanguage", 0x832E, "060e2b34010101010d0c010101012300"},
        {"UKDPP.ContactEmail", 0x832F, "060e2b34010101010d0c010101012400"},
        {"UKDPP.ContactTelephoneNumber", 0x8330, "060e2b34010101010d0c010101012500"},
    };
    // The table has static storage, so this reference and pointers to its rows stay valid until
    // static objects are destroyed at program exit. Since C++11 the first call builds it exactly
    // once, even with several threads, and building on first use also lets static initialisers in
    // other source files call in without depending on initialisation order.
    return table;
}

// ST 377-1 set keys (byte 14 names the class), ST 381-3 AVC sub-descriptor, ST 436 ANC data
// descriptor, ST 2057 text-based DM, AMWA AS-11 frameworks.
const std::vector<NamedUL>& setKeys()
{
    // These names are concrete sets, whereas the prefix of a property name is the class that
    // defines the property, so one cannot be derived from the other. MaterialPackage and
    // SourcePackage sets both use "GenericPackage.PackageUID", and asking for
    // "MaterialPackage.PackageUID" throws. In the same way the set AS11CoreFramework goes with
    // properties that start with "AS11Core.". Byte 14, counted from zero, is not enough to tell
    // every row apart: AS11CoreFramework and AS11SegmentationFramework both hold 01 there and
    // differ in byte 13, 01 against 02, so compare whole keys.
    static const std::vector<NamedUL> table = {
        {"Preface", "060e2b34025301010d01010101012f00"},
        {"Identification", "060e2b34025301010d01010101013000"},
        {"ContentStorage", "060e2b34025301010d01010101011800"},
        {"EssenceContainerData", "060e2b34025301010d01010101012300"},
        {"MaterialPackage", "060e2b34025301010d01010101013600"},
        {"SourcePackage", "060e2b34025301010d01010101013700"},
        {"Track", "060e2b34025301010d01010101013b00"},
        {"StaticTrack", "060e2b34025301010d01010101013a00"},
        {"EventTrack", "060e2b34025301010d01010101013900"},
        {"Sequence", "060e2b34025301010d01010101010f00"},
        {"SourceClip", "060e2b34025301010d01010101011100"},
        {"TimecodeComponent", "060e2b34025301010d01010101011400"},
        {"DMSegment", "060e2b34025301010d01010101014100"},
        {"MultipleDescriptor", "060e2b34025301010d01010101014400"},
        {"GenericPictureEssenceDescriptor", "060e2b34025301010d01010101012700"},
        {"CDCIEssenceDescriptor", "060e2b34025301010d01010101012800"},
        {"RGBAEssenceDescriptor", "060e2b34025301010d01010101012900"},
        {"MPEGVideoDescriptor", "060e2b34025301010d01010101015100"},
        {"AVCSubDescriptor", "060e2b34025301010d01010101016e00"},
        {"MPEG4VisualSubDescriptor", "060e2b34025301010d01010101015e00"},
        {"GenericSoundEssenceDescriptor", "060e2b34025301010d01010101014200"},
        {"AudioChannelLabelSubDescriptor", "060e2b34025301010d01010101016b00"},
        {"SoundfieldGroupLabelSubDescriptor", "060e2b34025301010d01010101016c00"},
        {"GroupOfSoundfieldGroupsLabelSubDescriptor", "060e2b34025301010d01010101016d00"},
        {"WaveAudioDescriptor", "060e2b34025301010d01010101014800"},
        {"AES3AudioDescriptor", "060e2b34025301010d01010101014700"},
        {"GenericDataEssenceDescriptor", "060e2b34025301010d01010101014300"},
        {"ANCDataDescriptor", "060e2b34025301010d01010101015c00"},
        {"TextBasedDMFramework", "060e2b34025301010d01040104010100"},
        {"UTF8TextBasedSet", "060e2b34025301010d01040104020200"},
        {"UTF16TextBasedSet", "060e2b34025301010d01040104020300"},
        {"AS11CoreFramework", "060e2b34025301010d0107010b010100"},
        {"AS11SegmentationFramework", "060e2b34025301010d0107010b020100"},
        {"UKDPPFramework", "060e2b34025301010d0c010101010000"},
    };
    return table;
}

// Labels: operational patterns, essence containers, picture codings, data definitions, DM schemes.
const std::vector<NamedUL>& labels()
{
    // The prefix is part of the name and keeps apart labels that describe the same format in
    // different roles. "EC.D10_40_525" is the essence container and ends in 010401, with the
    // variant 04 in byte 14; "PEC.D10_40_525" is the picture coding and ends in 020104, with 04 in
    // byte 15. They are not interchangeable, and "D10_40_525" alone is not found. The operational
    // patterns have no prefix. NRT.PayloadScheme does not start with 060e2b34 as the other rows
    // do, so code that walks this table must not rely on that start.
    static const std::vector<NamedUL> table = {
        {"OP1a", "060e2b34040101010d01020101010900"},
        {"OPAtom", "060e2b34040101020d01020110000000"},
        {"PrivateOP", "060e2b34040101010e06020140010900"},
        // essence containers (ST 386 D-10, ST 383 DV, ST 381 MPEG, ST 381-3 AVC, ST 382 sound)
        {"EC.D10_50_625", "060e2b34040101010d01030102010101"},
        {"EC.D10_50_525", "060e2b34040101010d01030102010201"},
        {"EC.D10_40_625", "060e2b34040101010d01030102010301"},
        {"EC.D10_40_525", "060e2b34040101010d01030102010401"},
        {"EC.D10_30_625", "060e2b34040101010d01030102010501"},
        {"EC.D10_30_525", "060e2b34040101010d01030102010601"},
        {"EC.DV_IEC_625", "060e2b34040101010d01030102020201"},
        {"EC.DV_Based25_625", "060e2b34040101010d01030102024101"},
        {"EC.DV_Based50_625", "060e2b34040101010d01030102025101"},
        {"EC.MPEGFrame", "060e2b34040101020d01030102046001"},
        {"EC.MPEGClosedGOP", "060e2b34040101020d01030102046107"},
        {"EC.AVCFrame", "060e2b340401010a0d01030102106001"},
        {"EC.AVCByteStream", "060e2b340401010a0d010301020f6001"},
        {"EC.AES3Frame", "060e2b34040101010d01030102060300"},
        {"EC.BWFFrame", "060e2b34040101010d01030102060100"},
        {"EC.ALawFrame", "060e2b34040101030d010301020a0100"},
        {"EC.ALawCustom", "060e2b34040101030d010301020a0300"},
        {"EC.ANC", "060e2b34040101090d010301020e0000"},
        {"EC.Multiple", "060e2b34040101030d010301027f0100"},
        {"EC.PrivateRAW", "060e2b34040101060e060d0302010100"},
        {"EC.VRAL", "060e2b34040101060e060d0302020000"},
        // picture essence codings
        {"PEC.D10_50_625", "060e2b34040101010401020201020101"},
        {"PEC.D10_50_525", "060e2b34040101010401020201020102"},
        {"PEC.D10_40_625", "060e2b34040101010401020201020103"},
        {"PEC.D10_40_525", "060e2b34040101010401020201020104"},
        {"PEC.D10_30_625", "060e2b34040101010401020201020105"},
        {"PEC.D10_30_525", "060e2b34040101010401020201020106"},
        {"PEC.MPEG2_422P_HL_LongGOP", "060e2b34040101030401020201040300"},
        {"PEC.MPEG2_MP_HL_LongGOP", "060e2b34040101030401020201030300"},
        {"PEC.MPEG4_StudioProfile", "060e2b34040101080401020201201001"},
        {"PEC.MPEG4_Proxy", "060e2b34040101030401020201200204"},
        {"PEC.DV_IEC_625", "060e2b34040101010401020202010200"},
        {"PEC.DV_Based25_625", "060e2b34040101010401020202020200"},
        {"PEC.AVCI50_1080i2997", "060e2b340401010a0401020201322101"},
        {"PEC.AVCI50_1080i25", "060e2b340401010a0401020201322102"},
        {"PEC.AVCI100_1080i2997", "060e2b340401010a0401020201323101"},
        {"PEC.AVCI100_1080i25", "060e2b340401010a0401020201323102"},
        {"PEC.AVCI100_1080p25", "060e2b340401010a0401020201323104"},
        {"PEC.AVCI100_720p50", "060e2b340401010a0401020201323109"},
        {"PEC.AVCI100_720p5994", "060e2b340401010a0401020201323108"},
        {"PEC.AVCI100_1080p2997", "060e2b340401010a0401020201323103"},
        {"PEC.AVCI50_1080p25", "060e2b340401010a0401020201322104"},
        {"PEC.AVCI50_1080p2997", "060e2b340401010a0401020201322103"},
        {"PEC.AVCI50_720p50", "060e2b340401010a0401020201322109"},
        {"PEC.AVCI50_720p5994", "060e2b340401010a0401020201322108"},
        {"PEC.AVC_High422Intra", "060e2b340401010a0401020201323001"},
        {"PEC.AVC_High422", "060e2b340401010d0401020201316001"},
        // sound essence coding
        {"ColourPrimaries.BT709", "060e2b34040101060401010103030000"},
        {"TransferCharacteristic.BT709", "060e2b34040101010401010101020000"},
        {"CodingEquations.BT709", "060e2b34040101010401010102020000"},
        {"SEC.ALaw", "060e2b34040101040402020203010100"},
        // data definitions
        {"DD.Picture", "060e2b34040101010103020201000000"},
        {"DD.Sound", "060e2b34040101010103020202000000"},
        {"DD.Data", "060e2b34040101010103020203000000"},
        {"DD.Timecode", "060e2b34040101010103020101000000"},
        {"DD.DescriptiveMetadata", "060e2b34040101010103020110000000"},
        // descriptive metadata
        {"DMS.TextBased", "060e2b34040101050d01040104010100"},
        {"DMS.AS11Core", "060e2b34040101010d0107010b010000"},
        {"DMS.AS11Segmentation", "060e2b34040101010d0107010b020000"},
        {"NRT.PayloadScheme", "8a3908004678031c786d4d10828011de"},  // byte 11: scheme version 0x10
    };
    return table;
}

// Keys of structural KLVs and system items (ST 377-1, ST 326/331 SDTI-CP).
const std::vector<NamedUL>& klvKeys()
{
    // These are whole keys, used as they stand, unlike the essence element and partition keys that
    // are assembled from arguments further down. The system item keys have to be listed because
    // elementKey cannot produce them: it fixes bytes 4 and 5 to 01 02, while SystemMetadataPack
    // has 02 05 there and PackageMetadataSet has 02 43. RAWPicture and DarkNRT differ only in byte
    // 7, 06 against 01, so a comparison that skips that byte takes one for the other.
    static const std::vector<NamedUL> table = {
        {"Primer", "060e2b34020501010d01020101050100"},
        {"IndexTableSegment", "060e2b34025301010d01020101100100"},
        {"RandomIndexPack", "060e2b34020501010d01020101110100"},
        {"Fill", "060e2b34010101020301021001000000"},
        {"SystemMetadataPack", "060e2b34020501010d01030104010100"},
        {"PackageMetadataSet", "060e2b34024301010d01030104010200"},
        {"ProxySystemItem", "060e2b34025301010d01030114020100"},
        {"RAWPicture", "060e2b34010201060e067f0315017f00"},
        {"RDD18.LensUnit", "060e2b34025301010c02010101010000"},
        {"DarkNRT", "060e2b34010201010e067f0315017f00"},
    };
    return table;
}

namespace {

// Serves both row types with one body, because the only member it touches is the row's name. The
// result refers to an element inside the table passed in, so that table must outlive it; the
// callers below pass the static tables, which meets this. A temporary vector would bind to the
// parameter just as well and leave the returned reference dangling.
template <typename Row> const Row& findRow(const std::vector<Row>& table, const std::string& name)
{
    // The scan runs from the top and stops at the first exact, case-sensitive match. If a name
    // were entered twice, the later row would never be returned and nothing would report it, so
    // names must be unique within a table. The cost grows with the position of the row, which is
    // small for tables of this size, but a caller that needs the same entry in a tight loop can
    // keep the result.
    for (const Row& row : table)
        if (name == row.name)
            return row;
    // An unknown name ends in an exception, not in an empty key, so a misspelt name cannot end up
    // in the written output as a blank identifier. The message carries the requested name but not
    // the table searched: setKey("EC.ANC") fails with "mxfsynth table has no entry EC.ANC"
    // although label("EC.ANC") would succeed. When the name looks right, check which lookup was
    // called. An empty name takes the same path, as no row has one.
    throw std::out_of_range("mxfsynth table has no entry " + name);
}

} // namespace

// Returns the row by reference and unconverted, because a caller needs the tag together with the
// UL: property("Track.EditRate") gives the row with tag 0x4B01 and the hex text of its UL. The
// reference points into the static table, so it can be kept without a copy. The name needs its
// class prefix; "EditRate" alone throws std::out_of_range.
const PropertyDef& property(const std::string& name) { return findRow(properties(), name); }
// The hex text is converted on each call and not when the table is built, so the result is a
// separate value that the caller may change without touching the table. It also means that a
// typing error in a row's digits does not show at compile time or on first use of the table, but
// at the earliest when that row is looked up.
UL setKey(const std::string& name) { return ulFromHex(findRow(setKeys(), name).ul); }
// Searches only the labels table, so the full name with its prefix is needed, as in
// label("DD.Picture") or label("OP1a"). A data definition and a set can describe the same thing
// under different names: "DD.Timecode" is found here, while the set key for a timecode component
// is setKey("TimecodeComponent").
UL label(const std::string& name) { return ulFromHex(findRow(labels(), name).ul); }
// Metadata set keys are not found here but through setKey, with one case that is easy to miss:
// IndexTableSegment is listed in this table although its key starts with the same 060e2b3402530101
// as the metadata sets. Partition pack keys have no row either and come from partitionKey.
UL klvKey(const std::string& name) { return ulFromHex(findRow(klvKeys(), name).ul); }

// Builds the key of one essence element in a generic container. The last four bytes are the
// arguments in order, so elementKey(0x15, 1, 0x05, 1) ends in 15010501, and MXF expects the same
// four bytes, read as a big-endian number, in the TrackNumber of the matching track: 0x15010501.
// Elements of one type in an item share the count and differ in the number: two sound elements
// could use (0x16, 2, 0x03, 1) and (0x16, 2, 0x03, 2). Values are stored as given, so keeping the
// number in step with the count is up to the caller.
UL elementKey(uint8_t itemType, uint8_t count, uint8_t elementType, uint8_t number)
{
    // Two hex digits make one byte, so the eight zeros at the end are bytes 12 to 15, exactly the
    // ones overwritten next; bytes 0 to 11 stay fixed. The parameters are eight bits wide, so a
    // larger integer loses its high bits on the way in: a count of 256 arrives as 0.
    UL key = ulFromHex("060e2b34010201010d01030100000000");
    key[12] = itemType;
    key[13] = count;
    key[14] = elementType;
    key[15] = number;
    return key;
}

// Builds a partition pack key from the partition kind and its status; for example
// partitionKey(0x02, 0x04), a closed and complete header partition, ends in 01020400. Neither
// value is range-checked, and neighbouring values belong to other packs with the same first 13
// bytes: kind 0x05 with status 0x01 yields the Primer key, and 0x11 with 0x01 the RandomIndexPack
// key, both listed in klvKeys. Callers should therefore pass only the kinds 0x02 to 0x04 that MXF
// defines for header, body and footer.
UL partitionKey(uint8_t kind, uint8_t status)
{
    // The pattern ends in three zero bytes, but only bytes 13 and 14 are replaced; byte 15 is
    // meant to stay 00. Counting is from zero, while SMPTE documents number the bytes of a UL from
    // one, so these are their bytes 14 and 15.
    UL key = ulFromHex("060e2b34020501010d01020101000000");
    key[13] = kind;
    key[14] = status;
    return key;
}

} // namespace mxfsynth::tables
