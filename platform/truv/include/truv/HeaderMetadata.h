/*
 * Holds the decoded sets of an MXF header as a graph of typed objects. Each set stores its
 * property values as raw bytes under dictionary ids, and a typed getter decodes them on the call,
 * so nothing is cached and the getters of the derived classes add no state. A strong reference
 * takes a second path: setReferences records resolved targets, and ref or refs turns them into
 * shared pointers of the type asked for. That second path needs setStore as well, since without a
 * live store each such lookup comes back empty. The derived classes mostly name properties, and
 * their inheritance is what callers test with dynamic casts.
 */
#pragma once
// The read-only header-metadata model: one class per set, has/get pairs over the decoded
// properties, dynamic type tests by dynamic_pointer_cast. Properties the dictionary does not know
// and sets it does not know are kept as dark properties and dark sets.
//
// Ownership: the sets of one header metadata live in one store; every pointer the model hands out
// shares ownership of that store, so references between sets (loops included) never leak.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "truv/Dictionary.h"
#include "truv/types.h"

namespace truv {

class MetadataRoot;
struct SetStore;

// The bytes of one property, where its set keeps them; valid while the set lives.
struct PropertyBytes {
    // The default view is a null pointer with length 0, so begin() equals end() and a loop over it
    // does nothing.
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;

    std::size_t size() const { return length; }
    // The index is not checked, so callers compare it with size() first. The size comes from the
    // stream's property, not from the type the caller expects.
    std::uint8_t operator[](std::size_t i) const { return data[i]; }
    const std::uint8_t* begin() const { return data; }
    const std::uint8_t* end() const { return data + length; }
};

// Base of every set, known or dark.
class MetadataRoot {
public:
    MetadataRoot() = default;
    // SetStore deletes the sets through pointers to this base, so the destructor has to be
    // virtual. It also makes the hierarchy polymorphic, which the dynamic_cast in share needs.
    virtual ~MetadataRoot() = default;
    // A set is known by its address: the reference lists of other sets hold plain pointers to it.
    // Deleting the copy operations also suppresses the implicit moves, so a set stays the same
    // object from creation to destruction and cannot be sliced to its base by assignment.
    MetadataRoot(const MetadataRoot&) = delete;
    MetadataRoot& operator=(const MetadataRoot&) = delete;

    // For a dark set the key is the only thing that tells one kind from another, because its class
    // says nothing about its content.
    const KLVKey& getSetKey() const { return m_key; }
    void setSetKey(const KLVKey& key) { m_key = key; }

    bool hasInstanceUID() const { return has(PropertyId::InstanceUID); }
    // Read with the same reader as a 16-byte label. MXFUID and KLVKey have to be one type here,
    // since GroupOfSoundfieldGroupsLinkID returns the result of labels() as a vector of MXFUID.
    MXFUID getInstanceUID() const { return label(PropertyId::InstanceUID); }

    // By label; the registry version byte 7 is not compared.
    bool hasDarkProperty(const KLVKey& key) const { return findDark(key) != nullptr; }
    // Returns a copy that the caller owns. Ask hasDarkProperty first to tell an absent property
    // from one that is present with an empty value.
    std::vector<std::uint8_t> getDarkProperty(const KLVKey& key) const;
    // A value already held under an equal map key is replaced, not appended to. The bytes are
    // moved in, so an rvalue argument costs no copy.
    void setDarkProperty(const KLVKey& key, std::vector<std::uint8_t> bytes) { m_dark[key] = std::move(bytes); }
    const std::map<KLVKey, std::vector<std::uint8_t>>& darkProperties() const { return m_dark; }

    // Where the set stands in the stream: the offset of its key, and the offset after its value.
    bool hasStartStreamPosition() const { return m_start.has_value(); }
    // Gives -1 when no range was set, which cannot be mistaken for an offset since stream offsets
    // start at 0.
    std::int64_t getStartStreamPosition() const { return m_start.value_or(-1); }
    bool hasEndStreamPosition() const { return m_end.has_value(); }
    std::int64_t getEndStreamPosition() const { return m_end.value_or(-1); }
    // Both ends are set together, so the two has methods agree. End minus start covers key, length
    // field and value: a set whose key is at 1000 and whose value ends at 1120 takes 120 bytes in
    // the stream.
    void setStreamRange(std::int64_t start, std::int64_t end) { m_start = start; m_end = end; }

    // Raw access by dictionary id; the typed getters of the classes below use these.
    bool has(PropertyId id) const { return raw(id).has_value(); }
    // The optional separates a property that is absent from one that is present with no bytes;
    // has() depends on this. The result is a view into the set's own storage, so take it once the
    // set has been filled: growing m_bytes can move the bytes it points at.
    std::optional<PropertyBytes> raw(PropertyId id) const;
    void setProperty(PropertyId id, const std::uint8_t* bytes, std::size_t size);
    // Room for this many properties and bytes, so that a set being decoded grows once.
    void reserveProperties(std::size_t count, std::size_t bytes) {
        // Reserving changes capacity only, so no property appears by it. The two numbers are
        // hints: too low a count costs another reallocation, not a lost property. It may itself
        // move m_bytes, so call it before handing out views from raw().
        m_props.reserve(count);
        m_bytes.reserve(bytes);
    }

    // Resolved strong references, filled by the factory.
    void setReferences(PropertyId id, std::vector<MetadataRoot*> targets);
    // These are plain pointers that do not keep the store alive. Code outside the model should use
    // the typed getters, which return owning pointers.
    const std::vector<MetadataRoot*>& references(PropertyId id) const;
    // Must be called before references can be followed, since share() returns null while m_store
    // is empty. The link is weak because the store owns this set: a shared link back would form a
    // cycle, and neither would ever be freed.
    void setStore(const std::weak_ptr<const SetStore>& store) { m_store = store; }

protected:
    // The readers are protected so that only the derived classes choose how bytes are interpreted.
    // That choice is made by hand in each TRUV_VALUE line, so the reader must fit the property's
    // type in the dictionary; changing one means changing the other.
    std::uint8_t u8(PropertyId id) const;
    std::uint16_t u16(PropertyId id) const;
    std::uint32_t u32(PropertyId id) const;
    std::int64_t i64(PropertyId id) const;
    std::int32_t i32(PropertyId id) const;
    // Any non-zero byte counts as true, not just 1.
    bool boolean(PropertyId id) const { return u8(id) != 0; }
    MXFRational rational(PropertyId id) const;
    KLVKey label(PropertyId id) const;
    UMID umid(PropertyId id) const;
    MXFTimestamp timestamp(PropertyId id) const;
    std::u16string utf16(PropertyId id) const;
    std::wstring wide(PropertyId id) const;
    std::string text(PropertyId id) const;
    std::vector<KLVKey> labels(PropertyId id) const;
    std::vector<std::uint32_t> u32s(PropertyId id) const;
    std::vector<std::int32_t> i32s(PropertyId id) const;

    // Gives null for an index past the end, for a target that is not a T and for a set without a
    // live store, so callers check the pointer even when the index is below refCount.
    template <class T>
    std::shared_ptr<T> ref(PropertyId id, std::size_t index = 0) const {
        const auto& targets = references(id);
        if (index >= targets.size()) return {};
        return share<T>(targets[index]);
    }
    // Targets that are not a T are dropped and the others keep their order, so positions can
    // shift. With three targets of which the second has another type, refCount gives 3, ref at
    // index 1 gives null, and refs returns two pointers with the third target at index 1.
    template <class T>
    std::vector<std::shared_ptr<T>> refs(PropertyId id) const {
        std::vector<std::shared_ptr<T>> out;
        for (auto* target : references(id))
            if (auto p = share<T>(target)) out.push_back(p);
        return out;
    }
    // Counts the resolved targets whatever their type, so it is an upper bound for what refs
    // returns.
    std::size_t refCount(PropertyId id) const { return references(id).size(); }

private:
    // A null result means absent. A property with an empty value still yields a pointer to its
    // vector, which is why hasDarkProperty compares with null and does not look at the size.
    const std::vector<std::uint8_t>* findDark(const KLVKey& key) const;

    // Uses the aliasing constructor of shared_ptr: the result points at the one set but shares the
    // reference count of the whole store. Holding just a ContentStorage therefore keeps its
    // packages and tracks alive after the Preface pointer is gone. The target must belong to the
    // same store as this set, or the wrong store would be kept alive. Wrapping the raw pointer in
    // a shared_ptr of its own would delete a set that the store already owns.
    template <class T>
    std::shared_ptr<T> share(MetadataRoot* target) const {
        auto* typed = dynamic_cast<T*>(target);
        auto store = m_store.lock();
        if (!typed || !store) return {};
        return std::shared_ptr<T>(store, typed);
    }

    KLVKey m_key;
    // Sorted by id: a set holds a few dozen properties, and a node each would cost more than the
    // search. Their bytes follow one another in m_bytes.
    struct Property {
        PropertyId id;
        // An offset and not a pointer, because m_bytes may reallocate as properties are added and
        // pointers into it would then dangle. For two properties of 16 and 4 bytes stored in turn,
        // the offsets are 0 and 16 and the next one starts at 20.
        std::size_t offset;
        std::size_t size;
    };
    // The order by id is an invariant that the search relies on, so a new property has to be
    // inserted at its place and not simply appended. The order of the bytes in m_bytes need not
    // follow it.
    std::vector<Property> m_props;
    std::vector<std::uint8_t> m_bytes;
    std::map<KLVKey, std::vector<std::uint8_t>> m_dark;
    // Kept apart from m_props: the raw reference value can be present while no target was
    // resolved. The pointers do not own their sets and loops among them are harmless, since only
    // the store deletes.
    std::vector<std::pair<PropertyId, std::vector<MetadataRoot*>>> m_refs;
    std::optional<std::int64_t> m_start;
    std::optional<std::int64_t> m_end;
    std::weak_ptr<const SetStore> m_store;
};

// Owner of every set of one header metadata.
struct SetStore {
    // Each set is allocated on its own, so its address stays the same when this vector grows.
    // Holding sets by value would break the pointers in m_refs.
    std::vector<std::unique_ptr<MetadataRoot>> sets;
};

// Name serves as both the method suffix and the PropertyId enumerator, so it must be spelled as in
// the dictionary. Where the two differ, the pair is written out by hand. The has half tests only
// for presence, not whether the bytes have the length the reader expects.
#define TRUV_VALUE(Name, Type, reader) \
    bool has##Name() const { return has(PropertyId::Name); } \
    Type get##Name() const { return reader(PropertyId::Name); }

using InterchangeObject = MetadataRoot;

// Declared early because getters return pointers to classes defined further down. That is enough
// for a shared_ptr return type, but ref<T> needs T complete for its dynamic_cast, so getters such
// as getContentStorage are only declared in their classes.
class Identification;
class ContentStorage;
class GenericPackage;
class EssenceContainerData;
class GenericTrack;
class StructuralComponent;
class GenericDescriptor;
class SubDescriptor;
class DMFramework;
class TextBasedObject;

class Identification : public InterchangeObject {
public:
    TRUV_VALUE(ThisGenerationUID, MXFUID, label)
    TRUV_VALUE(CompanyName, std::wstring, wide)
    TRUV_VALUE(ProductName, std::wstring, wide)
    TRUV_VALUE(VersionString, std::wstring, wide)
    TRUV_VALUE(ProductUID, MXFUID, label)
    TRUV_VALUE(ModificationDate, MXFTimestamp, timestamp)
    TRUV_VALUE(Platform, std::wstring, wide)
    bool hasProductVersion() const { return has(PropertyId::ProductVersion); }
    // Major, minor, patch, build, release.
    std::vector<std::uint16_t> getProductVersion() const;
};

class Preface : public InterchangeObject {
public:
    // hasContentStorage asks the getter instead of the raw property: a reference that is present
    // but gives no usable ContentStorage counts as missing. The other single references in this
    // model follow the same rule.
    TRUV_VALUE(LastModifiedDate, MXFTimestamp, timestamp)
    TRUV_VALUE(Version, std::uint16_t, u16)
    TRUV_VALUE(ObjectModelVersion, std::uint32_t, u32)
    TRUV_VALUE(OperationalPattern, KLVKey, label)
    TRUV_VALUE(EssenceContainers, std::vector<KLVKey>, labels)
    TRUV_VALUE(DMSchemes, std::vector<KLVKey>, labels)
    bool hasContentStorage() const { return static_cast<bool>(getContentStorage()); }
    std::shared_ptr<ContentStorage> getContentStorage() const;
    std::size_t getIdentificationsCount() const { return refCount(PropertyId::Identifications); }
    std::shared_ptr<Identification> getIdentification(std::size_t i) const;
};

class ContentStorage : public InterchangeObject {
public:
    std::size_t getPackagesCount() const { return refCount(PropertyId::Packages); }
    std::shared_ptr<GenericPackage> getPackage(std::size_t i) const;
    std::size_t getEssenceContainerDataCount() const { return refCount(PropertyId::EssenceContainerDataRefs); }
    std::shared_ptr<EssenceContainerData> getEssenceContainerData(std::size_t i) const;
};

class EssenceContainerData : public InterchangeObject {
public:
    // LinkedPackageUID is a value, not a strong reference. To reach the package, compare it with
    // getPackageUID of the packages in ContentStorage.
    TRUV_VALUE(LinkedPackageUID, UMID, umid)
    TRUV_VALUE(IndexSID, std::uint32_t, u32)
    TRUV_VALUE(BodySID, std::uint32_t, u32)
};

class GenericPackage : public InterchangeObject {
public:
    TRUV_VALUE(PackageUID, UMID, umid)
    TRUV_VALUE(PackageName, std::wstring, wide)
    TRUV_VALUE(PackageCreationDate, MXFTimestamp, timestamp)
    TRUV_VALUE(PackageModifiedDate, MXFTimestamp, timestamp)
    std::size_t getTracksCount() const { return refCount(PropertyId::Tracks); }
    std::shared_ptr<GenericTrack> getTrack(std::size_t i) const;
};

// Adds no property; the type itself is what tells it from a SourcePackage.
class MaterialPackage : public GenericPackage {};

class SourcePackage : public GenericPackage {
public:
    bool hasDescriptor() const { return static_cast<bool>(getDescriptor()); }
    std::shared_ptr<GenericDescriptor> getDescriptor() const;
};

class GenericTrack : public InterchangeObject {
public:
    TRUV_VALUE(TrackID, std::uint32_t, u32)
    TRUV_VALUE(TrackNumber, std::uint32_t, u32)
    TRUV_VALUE(TrackName, std::wstring, wide)
    bool hasSegment() const { return static_cast<bool>(getSegment()); }
    std::shared_ptr<StructuralComponent> getSegment() const;
};

class TimelineTrack : public GenericTrack {
public:
    // EditRate is declared here and again in EventTrack, not in GenericTrack, because a
    // StaticTrack has none. Code holding a GenericTrack must cast before asking for it.
    TRUV_VALUE(EditRate, MXFRational, rational)
    TRUV_VALUE(Origin, std::int64_t, i64)
};
class EventTrack : public GenericTrack {
public:
    TRUV_VALUE(EditRate, MXFRational, rational)
};
class StaticTrack : public GenericTrack {};

class StructuralComponent : public InterchangeObject {
public:
    TRUV_VALUE(DataDefinition, KLVKey, label)
    TRUV_VALUE(Duration, std::int64_t, i64)
};

class Sequence : public StructuralComponent {
public:
    std::size_t getStructuralComponentsCount() const { return refCount(PropertyId::StructuralComponents); }
    std::shared_ptr<StructuralComponent> getStructuralComponent(std::size_t i) const;
};

class SourceClip : public StructuralComponent {
public:
    // The clip names its source by package UID and track ID, both plain values to be looked up.
    // StartPosition counts in edit units of the track that holds the clip.
    TRUV_VALUE(StartPosition, std::int64_t, i64)
    TRUV_VALUE(SourcePackageID, UMID, umid)
    TRUV_VALUE(SourceTrackID, std::uint32_t, u32)
};

class TimecodeComponent : public StructuralComponent {
public:
    // StartTimecode is a frame count, not packed digits. With a base of 25, 90000 stands for
    // 01:00:00:00. With a base of 30 and DropFrame set, the same hour is 107892, as 108 frame
    // numbers are skipped per hour.
    TRUV_VALUE(RoundedTimecodeBase, std::uint16_t, u16)
    TRUV_VALUE(StartTimecode, std::int64_t, i64)
    TRUV_VALUE(DropFrame, bool, boolean)
};

class DMSegment : public StructuralComponent {
public:
    TRUV_VALUE(EventStartPosition, std::int64_t, i64)
    TRUV_VALUE(EventComment, std::wstring, wide)
    TRUV_VALUE(TrackIDs, std::vector<std::uint32_t>, u32s)
    bool hasDMFramework() const { return static_cast<bool>(getDMFramework()); }
    std::shared_ptr<DMFramework> getDMFramework() const;
};

class Filler : public StructuralComponent {};

class GenericDescriptor : public InterchangeObject {
public:
    // Locator sets are not modelled: they come as sets of their own key, dark ones included.
    std::vector<std::shared_ptr<MetadataRoot>> getLocators() const { return refs<MetadataRoot>(PropertyId::Locators); }
    // Tests the raw property, unlike the single references, so it can be true while
    // getSubDescriptorsCount gives 0 because nothing was resolved.
    bool hasSubDescriptors() const { return has(PropertyId::SubDescriptors); }
    std::size_t getSubDescriptorsCount() const { return refCount(PropertyId::SubDescriptors); }
    std::shared_ptr<SubDescriptor> getSubDescriptor(std::size_t i) const;
};

class FileDescriptor : public GenericDescriptor {
public:
    TRUV_VALUE(LinkedTrackID, std::uint32_t, u32)
    TRUV_VALUE(SampleRate, MXFRational, rational)
    TRUV_VALUE(ContainerDuration, std::int64_t, i64)
    TRUV_VALUE(EssenceContainer, KLVKey, label)
    TRUV_VALUE(Codec, KLVKey, label)
};

// Is itself a FileDescriptor, so a cast to FileDescriptor also succeeds here; test for this class
// first when the two need different handling. Its entries come back as GenericDescriptor and need
// a cast before file properties can be read.
class MultipleDescriptor : public FileDescriptor {
public:
    std::size_t getFileDescriptorsCount() const { return refCount(PropertyId::FileDescriptors); }
    std::shared_ptr<GenericDescriptor> getFileDescriptor(std::size_t i) const;
};

class PictureDescriptor : public FileDescriptor {
public:
    // The display offsets are signed while the active offsets are unsigned, so convert before
    // mixing them in arithmetic. VideoLineMap is an array of signed values whose length the caller
    // must check.
    TRUV_VALUE(SignalStandard, std::uint8_t, u8)
    TRUV_VALUE(FrameLayout, std::uint8_t, u8)
    TRUV_VALUE(StoredWidth, std::uint32_t, u32)
    TRUV_VALUE(StoredHeight, std::uint32_t, u32)
    TRUV_VALUE(StoredF2Offset, std::int32_t, i32)
    TRUV_VALUE(SampledWidth, std::uint32_t, u32)
    TRUV_VALUE(SampledHeight, std::uint32_t, u32)
    TRUV_VALUE(DisplayWidth, std::uint32_t, u32)
    TRUV_VALUE(DisplayHeight, std::uint32_t, u32)
    TRUV_VALUE(DisplayXOffset, std::int32_t, i32)
    TRUV_VALUE(DisplayYOffset, std::int32_t, i32)
    TRUV_VALUE(AspectRatio, MXFRational, rational)
    TRUV_VALUE(ActiveFormatDescriptor, std::uint8_t, u8)
    TRUV_VALUE(VideoLineMap, std::vector<std::int32_t>, i32s)
    TRUV_VALUE(AlphaTransparency, std::uint8_t, u8)
    TRUV_VALUE(CaptureGamma, KLVKey, label)
    TRUV_VALUE(FieldDominance, std::uint8_t, u8)
    TRUV_VALUE(PictureEssenceCoding, KLVKey, label)
    TRUV_VALUE(CodingEquations, KLVKey, label)
    TRUV_VALUE(ColorPrimaries, KLVKey, label)
    TRUV_VALUE(ActiveWidth, std::uint32_t, u32)
    TRUV_VALUE(ActiveHeight, std::uint32_t, u32)
    TRUV_VALUE(ActiveXOffset, std::uint32_t, u32)
    TRUV_VALUE(ActiveYOffset, std::uint32_t, u32)
    // The transfer characteristic is the capture gamma property.
    bool hasTransferCharacteristic() const { return hasCaptureGamma(); }
    KLVKey getTransferCharacteristic() const { return getCaptureGamma(); }
};

class CDCIPictureDescriptor : public PictureDescriptor {
public:
    TRUV_VALUE(ComponentDepth, std::uint32_t, u32)
    TRUV_VALUE(HorizontalSubsampling, std::uint32_t, u32)
    TRUV_VALUE(VerticalSubsampling, std::uint32_t, u32)
    TRUV_VALUE(ColorSiting, std::uint8_t, u8)
    TRUV_VALUE(BlackRefLevel, std::uint32_t, u32)
    TRUV_VALUE(WhiteRefLevel, std::uint32_t, u32)
    TRUV_VALUE(ColorRange, std::uint32_t, u32)
    TRUV_VALUE(AlphaSampleDepth, std::uint32_t, u32)
    TRUV_VALUE(ReversedByteOrder, bool, boolean)
};

class RGBAPictureDescriptor : public PictureDescriptor {
public:
    TRUV_VALUE(ComponentMaxRef, std::uint32_t, u32)
    TRUV_VALUE(ComponentMinRef, std::uint32_t, u32)
    bool hasPixelLayout() const { return has(PropertyId::PixelLayout); }
    // (component code, depth) pairs up to the terminating zero code.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> getPixelLayout() const;
};

// Derives from the CDCI descriptor, so tests must go from the most derived class to the base, or
// an MPEG descriptor is taken for a plain CDCI one. The same holds for AES3AudioDescriptor and
// WaveAudioDescriptor.
class MPEGVideoDescriptor : public CDCIPictureDescriptor {
public:
    TRUV_VALUE(SingleSequence, bool, boolean)
    TRUV_VALUE(ConstantBFrames, bool, boolean)
    TRUV_VALUE(CodedContentType, std::uint8_t, u8)
    TRUV_VALUE(LowDelay, bool, boolean)
    TRUV_VALUE(ClosedGOP, bool, boolean)
    TRUV_VALUE(IdenticalGOP, bool, boolean)
    TRUV_VALUE(MaxGOP, std::uint16_t, u16)
    TRUV_VALUE(BPictureCount, std::uint16_t, u16)
    TRUV_VALUE(ProfileAndLevel, std::uint8_t, u8)
    TRUV_VALUE(BitRate, std::uint32_t, u32)
};

class SoundDescriptor : public FileDescriptor {
public:
    TRUV_VALUE(AudioSamplingRate, MXFRational, rational)
    TRUV_VALUE(Locked, bool, boolean)
    TRUV_VALUE(ChannelCount, std::uint32_t, u32)
    TRUV_VALUE(QuantizationBits, std::uint32_t, u32)
    TRUV_VALUE(SoundEssenceCoding, KLVKey, label)
    TRUV_VALUE(ElectroSpatialFormulation, std::uint8_t, u8)
};

class WaveAudioDescriptor : public SoundDescriptor {
public:
    // BlockAlign is the size in bytes of one sample across all channels, and AvgBps counts bytes,
    // not bits. Eight channels of 24 bits give a BlockAlign of 24 and, at 48000 Hz, an AvgBps of
    // 1152000.
    TRUV_VALUE(BlockAlign, std::uint16_t, u16)
    TRUV_VALUE(SequenceOffset, std::uint8_t, u8)
    TRUV_VALUE(AvgBps, std::uint32_t, u32)
    TRUV_VALUE(ChannelAssignment, KLVKey, label)
};

class AES3AudioDescriptor : public WaveAudioDescriptor {
public:
    bool hasFixedChannelStatusData() const { return has(PropertyId::FixedChannelStatusData); }
    // One 24-byte channel status block per entry of the array.
    std::vector<std::vector<std::uint8_t>> getFixedChannelStatusData() const;
};

class DataDescriptor : public FileDescriptor {
public:
    TRUV_VALUE(DataEssenceCoding, KLVKey, label)
};
class VBIDataDescriptor : public DataDescriptor {};
class ANCDataDescriptor : public DataDescriptor {};

class SubDescriptor : public InterchangeObject {};

class AVCVideoSubDescriptor : public SubDescriptor {
public:
    // Written by hand since the ids carry an AVC prefix that the method names leave out. The
    // prefix keeps them apart from the MPEG descriptor's properties: getMaxGOP here reads
    // AVCMaximumGOPSize, not MaxGOP.
    bool hasConstantBPicture() const { return has(PropertyId::AVCConstantBPictureFlag); }
    bool getConstantBPicture() const { return boolean(PropertyId::AVCConstantBPictureFlag); }
    bool hasClosedGOP() const { return has(PropertyId::AVCClosedGOPIndicator); }
    bool getClosedGOP() const { return boolean(PropertyId::AVCClosedGOPIndicator); }
    bool hasIdenticalGOP() const { return has(PropertyId::AVCIdenticalGOPIndicator); }
    bool getIdenticalGOP() const { return boolean(PropertyId::AVCIdenticalGOPIndicator); }
    bool hasMaxGOP() const { return has(PropertyId::AVCMaximumGOPSize); }
    std::uint16_t getMaxGOP() const { return u16(PropertyId::AVCMaximumGOPSize); }
    bool hasBPictureCount() const { return has(PropertyId::AVCMaximumBPictureCount); }
    std::uint16_t getBPictureCount() const { return u16(PropertyId::AVCMaximumBPictureCount); }
    bool hasProfile() const { return has(PropertyId::AVCProfile); }
    std::uint8_t getProfile() const { return u8(PropertyId::AVCProfile); }
    bool hasMaximumBitRate() const { return has(PropertyId::AVCMaximumBitrate); }
    std::uint32_t getMaximumBitRate() const { return u32(PropertyId::AVCMaximumBitrate); }
    bool hasProfileConstraint() const { return has(PropertyId::AVCProfileConstraint); }
    std::uint8_t getProfileConstraint() const { return u8(PropertyId::AVCProfileConstraint); }
    bool hasLevel() const { return has(PropertyId::AVCLevel); }
    std::uint8_t getLevel() const { return u8(PropertyId::AVCLevel); }
    bool hasDecodingDelay() const { return has(PropertyId::AVCDecodingDelay); }
    std::uint8_t getDecodingDelay() const { return u8(PropertyId::AVCDecodingDelay); }
    bool hasMaximumRefFrames() const { return has(PropertyId::AVCMaximumRefFrames); }
    std::uint8_t getMaximumRefFrames() const { return u8(PropertyId::AVCMaximumRefFrames); }
    bool hasSequenceParameterSetFlag() const { return has(PropertyId::AVCSequenceParameterSetFlag); }
    // Returned as the whole byte and not through boolean(), so a caller sees values other than 0
    // and 1.
    std::uint8_t getSequenceParameterSetFlag() const { return u8(PropertyId::AVCSequenceParameterSetFlag); }
    bool hasPictureParameterSetFlag() const { return has(PropertyId::AVCPictureParameterSetFlag); }
    std::uint8_t getPictureParameterSetFlag() const { return u8(PropertyId::AVCPictureParameterSetFlag); }
};

class MPEG4VisualSubDescriptor : public SubDescriptor {
public:
    bool hasSingleSequence() const { return has(PropertyId::MPEG4VisualSingleSequence); }
    bool getSingleSequence() const { return boolean(PropertyId::MPEG4VisualSingleSequence); }
    bool hasConstantBVOPs() const { return has(PropertyId::MPEG4VisualConstantBVOPs); }
    bool getConstantBVOPs() const { return boolean(PropertyId::MPEG4VisualConstantBVOPs); }
    bool hasCodedContentType() const { return has(PropertyId::MPEG4VisualCodedContentType); }
    std::uint8_t getCodedContentType() const { return u8(PropertyId::MPEG4VisualCodedContentType); }
    bool hasLowDelay() const { return has(PropertyId::MPEG4VisualLowDelay); }
    bool getLowDelay() const { return boolean(PropertyId::MPEG4VisualLowDelay); }
    bool hasClosedGOV() const { return has(PropertyId::MPEG4VisualClosedGOV); }
    bool getClosedGOV() const { return boolean(PropertyId::MPEG4VisualClosedGOV); }
    bool hasIdenticalGOV() const { return has(PropertyId::MPEG4VisualIdenticalGOV); }
    bool getIdenticalGOV() const { return boolean(PropertyId::MPEG4VisualIdenticalGOV); }
    bool hasMaxGOV() const { return has(PropertyId::MPEG4VisualMaxGOV); }
    std::uint16_t getMaxGOV() const { return u16(PropertyId::MPEG4VisualMaxGOV); }
    bool hasBVOPCount() const { return has(PropertyId::MPEG4VisualBVOPCount); }
    std::uint16_t getBVOPCount() const { return u16(PropertyId::MPEG4VisualBVOPCount); }
    bool hasProfileAndLevel() const { return has(PropertyId::MPEG4VisualProfileAndLevel); }
    std::uint8_t getProfileAndLevel() const { return u8(PropertyId::MPEG4VisualProfileAndLevel); }
    bool hasBitRate() const { return has(PropertyId::MPEG4VisualBitRate); }
    std::uint32_t getBitRate() const { return u32(PropertyId::MPEG4VisualBitRate); }
};

class MCALabelSubDescriptor : public SubDescriptor {
public:
    // MCALinkID identifies this label, and the link properties of the derived classes name other
    // labels by that value. They are matched by comparison, not followed as strong references.
    TRUV_VALUE(MCALabelDictionaryID, KLVKey, label)
    TRUV_VALUE(MCALinkID, MXFUID, label)
    TRUV_VALUE(MCATagSymbol, std::wstring, wide)
    TRUV_VALUE(MCATagName, std::wstring, wide)
    TRUV_VALUE(MCAChannelID, std::uint32_t, u32)
    TRUV_VALUE(RFC5646SpokenLanguage, std::string, text)
};
class AudioChannelLabelSubDescriptor : public MCALabelSubDescriptor {
public:
    TRUV_VALUE(SoundfieldGroupLinkID, MXFUID, label)
};
class SoundfieldGroupLabelSubDescriptor : public MCALabelSubDescriptor {
public:
    TRUV_VALUE(GroupOfSoundfieldGroupsLinkID, std::vector<MXFUID>, labels)
};
class GroupOfSoundfieldGroupsLabelSubDescriptor : public MCALabelSubDescriptor {};

class DMFramework : public InterchangeObject {};

class TextBasedObject : public InterchangeObject {
public:
    TRUV_VALUE(TextBasedMetadataPayloadSchemeID, KLVKey, label)
    TRUV_VALUE(TextMIMEMediaType, std::wstring, wide)
    TRUV_VALUE(RFC5646TextLanguageCode, std::wstring, wide)
    TRUV_VALUE(TextDataDescription, std::wstring, wide)
};
class GenericStreamTextBasedSet : public TextBasedObject {
public:
    // Carries only the id of the stream that holds the text, whereas the UTF-8 and UTF-16 sets
    // carry the text in the property itself.
    TRUV_VALUE(GenericStreamSID, std::uint32_t, u32)
};
class UTF8TextBasedSet : public TextBasedObject {
public:
    bool hasUTF8TextData() const { return has(PropertyId::UTF8TextData); }
    std::string getUTF8TextData() const;
};
class UTF16TextBasedSet : public TextBasedObject {
public:
    bool hasUTF16TextData() const { return has(PropertyId::UTF16TextData); }
    // The text as code points.
    std::wstring getUTF16TextData() const { return wide(PropertyId::UTF16TextData); }
};

class TextBasedDMFramework : public DMFramework {
public:
    bool hasTextBasedObject() const { return static_cast<bool>(getTextBasedObject()); }
    std::shared_ptr<TextBasedObject> getTextBasedObject() const;
};

// The AS-11 frameworks (AMWA AS-11 and its UK DPP shim).
class AS11CoreFramework : public DMFramework {
public:
    // ShimVersion is packed, so split it with >> 8 and & 0xFF: version 1.10 is 0x010A, or 266.
    // Packed values still compare in version order.
    TRUV_VALUE(SeriesTitle, std::wstring, wide)
    TRUV_VALUE(ProgrammeTitle, std::wstring, wide)
    TRUV_VALUE(EpisodeTitleNumber, std::wstring, wide)
    TRUV_VALUE(ShimName, std::wstring, wide)
    TRUV_VALUE(ShimVersion, std::uint16_t, u16)  // major << 8 | minor
    TRUV_VALUE(AudioTrackLayout, std::uint8_t, u8)
    TRUV_VALUE(PrimaryAudioLanguage, std::wstring, wide)
    TRUV_VALUE(ClosedCaptionsPresent, bool, boolean)
    TRUV_VALUE(ClosedCaptionsType, std::uint8_t, u8)
    TRUV_VALUE(ClosedCaptionsLanguage, std::wstring, wide)
};
class AS11SegmentationFramework : public DMFramework {
public:
    TRUV_VALUE(PartNumber, std::uint16_t, u16)
    TRUV_VALUE(PartTotal, std::uint16_t, u16)
};
class AS11UKDPPFramework : public DMFramework {
public:
    // SigningPresent is a byte where the other Present properties are bool, so it can hold more
    // than two states and must not be reduced to true or false.
    TRUV_VALUE(ProductionNumber, std::wstring, wide)
    TRUV_VALUE(Synopsis, std::wstring, wide)
    TRUV_VALUE(Originator, std::wstring, wide)
    TRUV_VALUE(CopyrightYear, std::uint16_t, u16)
    TRUV_VALUE(OtherIdentifier, std::wstring, wide)
    TRUV_VALUE(OtherIdentifierType, std::wstring, wide)
    TRUV_VALUE(Genre, std::wstring, wide)
    TRUV_VALUE(Distributor, std::wstring, wide)
    TRUV_VALUE(PictureRatio, MXFRational, rational)
    TRUV_VALUE(ThreeD, bool, boolean)
    TRUV_VALUE(ThreeDType, std::uint8_t, u8)
    TRUV_VALUE(ProductPlacement, bool, boolean)
    TRUV_VALUE(PSEPass, std::uint8_t, u8)
    TRUV_VALUE(PSEManufacturer, std::wstring, wide)
    TRUV_VALUE(PSEVersion, std::wstring, wide)
    TRUV_VALUE(VideoComments, std::wstring, wide)
    TRUV_VALUE(SecondaryAudioLanguage, std::wstring, wide)
    TRUV_VALUE(TertiaryAudioLanguage, std::wstring, wide)
    TRUV_VALUE(AudioLoudnessStandard, std::uint8_t, u8)
    TRUV_VALUE(AudioComments, std::wstring, wide)
    TRUV_VALUE(LineUpStart, std::int64_t, i64)
    TRUV_VALUE(IdentClockStart, std::int64_t, i64)
    TRUV_VALUE(TotalNumberOfParts, std::uint16_t, u16)
    TRUV_VALUE(TotalProgrammeDuration, std::int64_t, i64)
    TRUV_VALUE(AudioDescriptionPresent, bool, boolean)
    TRUV_VALUE(AudioDescriptionType, std::uint8_t, u8)
    TRUV_VALUE(OpenCaptionsPresent, bool, boolean)
    TRUV_VALUE(OpenCaptionsType, std::uint8_t, u8)
    TRUV_VALUE(OpenCaptionsLanguage, std::wstring, wide)
    TRUV_VALUE(SigningPresent, std::uint8_t, u8)
    TRUV_VALUE(SignLanguage, std::uint8_t, u8)
    TRUV_VALUE(CompletionDate, MXFTimestamp, timestamp)
    TRUV_VALUE(TextlessElementsExist, bool, boolean)
    TRUV_VALUE(ProgrammeHasText, bool, boolean)
    TRUV_VALUE(ProgrammeTextLanguage, std::wstring, wide)
    TRUV_VALUE(ContactEmail, std::wstring, wide)
    TRUV_VALUE(ContactTelephoneNumber, std::wstring, wide)
};

#undef TRUV_VALUE

// A new, empty set of the given class (a dark set for Unknown).
std::unique_ptr<MetadataRoot> makeSet(ClassId id);
// Whether a set may be the target of a strong reference property.
bool isReferenceTarget(PropertyId id, const MetadataRoot& target);

}  // namespace truv
