/*
 * Data holders for decoded atoms, followed by the factories that create and fill them. A parent
 * factory registers the leaf factories of the children it expects, so the place of an atom in the
 * tree helps decide which class represents it. Classes built on QTFullAtom belong to atoms whose
 * payload opens with a version and flags, and their factories build on QTFullAtomFactory to match.
 * Times and durations are plain integers that mean nothing without a time scale, which is held in
 * the movie header or the media header.
 */
#pragma once
// File-, movie- and track-level atoms, media handlers and the metadata atoms.

#include <optional>
#include "core/movie/quicktime/qt_atom.h"

namespace movapi {

class FileTypeCompatibilityAtom : public QTAtom {
    MOVAPI_FIELD(FourCC, majorBrand, MajorBrand)
    MOVAPI_FIELD(std::uint32_t, minorVersion, MinorVersion)
    MOVAPI_FIELD(std::vector<FourCC>, compatibleBrands, CompatibleBrands)
};

// Its timeScale is the unit for the movie's own times: a duration of 6000 at a timeScale of 600
// lasts 10 seconds. In the format the preferred rate is 16.16 fixed point and the preferred volume
// 8.8, so 1.0 is 0x00010000 and 0x0100 there.
class MovieHeaderAtom : public QTFullAtom {
    MOVAPI_FIELD(std::uint32_t, creationTime, CreationTime)
    MOVAPI_FIELD(std::uint32_t, modificationTime, ModificationTime)
    MOVAPI_FIELD(std::uint32_t, timeScale, TimeScale)
    MOVAPI_FIELD(std::uint32_t, duration, Duration)
    MOVAPI_FIELD(std::uint32_t, preferredRate, PreferredRate)
    MOVAPI_FIELD(std::uint16_t, preferredVolume, PreferredVolume)
    MOVAPI_FIELD(std::vector<std::uint8_t>, reserved, Reserved)
    MOVAPI_FIELD(std::vector<std::uint32_t>, matrix, Matrix)
    MOVAPI_FIELD(std::uint32_t, previewTime, PreviewTime)
    MOVAPI_FIELD(std::uint32_t, previewDuration, PreviewDuration)
    MOVAPI_FIELD(std::uint32_t, posterTime, PosterTime)
    MOVAPI_FIELD(std::uint32_t, selectionTime, SelectionTime)
    MOVAPI_FIELD(std::uint32_t, selectionDuration, SelectionDuration)
    MOVAPI_FIELD(std::uint32_t, currentTime, CurrentTime)
    MOVAPI_FIELD(std::uint32_t, nextTrackId, NextTrackId)
};

// In the format this duration counts in the movie header's timeScale, not in that of the track's
// own media header, so the two durations of one track can differ as numbers and still describe the
// same length.
class TrackHeaderAtom : public QTFullAtom {
public:
    const std::vector<std::uint32_t>& matrix() const { return m_matrix; }
    // Takes a vector of any length; the matrix is empty until this is called, so check the size
    // before indexing.
    void setMatrix(std::vector<std::uint32_t> value) { m_matrix = std::move(value); }
    MOVAPI_FIELD(std::uint32_t, creationTime, CreationTime)
    MOVAPI_FIELD(std::uint32_t, modificationTime, ModificationTime)
    MOVAPI_FIELD(std::uint32_t, trackId, TrackId)
    MOVAPI_FIELD(std::uint32_t, reserved1, Reserved1)
    MOVAPI_FIELD(std::uint32_t, duration, Duration)
    MOVAPI_FIELD(std::uint64_t, reserved2, Reserved2)
    MOVAPI_FIELD(std::uint16_t, layer, Layer)
    MOVAPI_FIELD(std::uint16_t, alternateGroup, AlternateGroup)
    MOVAPI_FIELD(std::uint16_t, volume, Volume)
    MOVAPI_FIELD(std::uint16_t, reserved3, Reserved3)
    MOVAPI_FIELD(std::uint32_t, trackWidth, TrackWidth)
    MOVAPI_FIELD(std::uint32_t, trackHeight, TrackHeight)

private:
    std::vector<std::uint32_t> m_matrix;
};

// Shared base of the three aperture atoms below. They add no fields, but as distinct classes they
// let a reader tell by a cast which aperture a width and height belong to.
class TrackDimensionsAtom : public QTFullAtom {
    MOVAPI_FIELD(std::uint32_t, width, Width)
    MOVAPI_FIELD(std::uint32_t, height, Height)
};
class TrackCleanApertureDimensionsAtom : public TrackDimensionsAtom {};
class TrackProductionApertureDimensionsAtom : public TrackDimensionsAtom {};
class TrackEncodedPixelsDimensionsAtom : public TrackDimensionsAtom {};

// The format counts trackDuration in the movie's time scale but mediaTime in the media's. Both are
// unsigned here, so find an empty edit by comparing mediaTime with 0xFFFFFFFF; a test for less
// than zero can never succeed.
struct EditListEntry {
    std::uint32_t trackDuration = 0;
    std::uint32_t mediaTime = 0;  // an empty edit's -1 stays 0xFFFFFFFF
    std::uint32_t mediaRate = 0;
};

class EditListAtom : public QTFullAtom {
    MOVAPI_FIELD(std::vector<EditListEntry>, entries, Entries)
};

class MediaHeaderAtom : public QTFullAtom {
    MOVAPI_FIELD(std::uint32_t, creationTime, CreationTime)
    MOVAPI_FIELD(std::uint32_t, modificationTime, ModificationTime)
    MOVAPI_FIELD(std::uint32_t, timeScale, TimeScale)
    MOVAPI_FIELD(std::uint32_t, duration, Duration)
    MOVAPI_FIELD(std::uint16_t, language, Language)
    MOVAPI_FIELD(std::uint16_t, quality, Quality)
};

class HandlerReferenceAtom : public QTFullAtom {
    MOVAPI_FIELD(FourCC, componentType, ComponentType)
    MOVAPI_FIELD(FourCC, componentSubtype, ComponentSubtype)
    MOVAPI_FIELD(std::uint32_t, componentManufacturer, ComponentManufacturer)
    MOVAPI_FIELD(std::uint32_t, componentFlags, ComponentFlags)
    MOVAPI_FIELD(std::uint32_t, componentFlagsMask, ComponentFlagsMask)
    MOVAPI_FIELD(std::string, componentName, ComponentName)
};

class MetadataHandlerAtom : public QTFullAtom {
public:
    const std::vector<std::uint32_t>& reserved() const { return m_reserved; }
    void setReserved(std::vector<std::uint32_t> value) { m_reserved = std::move(value); }
    // Ask this before name(). An absent name and an empty one are different states: setName("")
    // makes this true, and only resetName() takes it back to false.
    bool hasName() const { return m_name.has_value(); }
    std::string name() const;  // fails "has name" when absent
    void setName(std::string value) { m_name = std::move(value); }
    void resetName() { m_name.reset(); }
    MOVAPI_FIELD(std::uint32_t, predefined, Predefined)
    MOVAPI_FIELD(FourCC, handlerType, HandlerType)

private:
    // Starts as three zeros, so an atom built in memory has its reserved words without a call to
    // setReserved.
    std::vector<std::uint32_t> m_reserved = std::vector<std::uint32_t>(3, 0);
    std::optional<std::string> m_name;
};

struct MetadataKeyEntry {
    FourCC keyNamespace = 0;
    std::string keyValue;  // as stored: no terminator, any bytes
};

// The order of the entries carries meaning: in the format, metadata items refer to a key by its
// position, counting from 1, so sorting or removing entries breaks that link.
class MetadataItemKeysAtom : public QTFullAtom {
    MOVAPI_FIELD(std::vector<MetadataKeyEntry>, entries, Entries)
};

class MetadataItemDataAtom : public QTAtom {
    MOVAPI_FIELD(std::uint32_t, typeIndicator, TypeIndicator)
    MOVAPI_FIELD(std::uint32_t, locale, Locale)
    MOVAPI_FIELD(std::vector<std::uint8_t>, value, Value)
};

// The second argument has to follow the base class of the atom: QTFullAtomFactory for a
// QTFullAtom, QTAtomFactory for a QTAtom. A mismatch would misplace the version and flags.
MOVAPI_LEAF_FACTORY(FileTypeCompatibilityAtomFactory, QTAtomFactory)
MOVAPI_LEAF_FACTORY(MovieHeaderAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(TrackHeaderAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(TrackCleanApertureDimensionsAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(TrackProductionApertureDimensionsAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(TrackEncodedPixelsDimensionsAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(EditListAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(MediaHeaderAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(HandlerReferenceAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(MetadataHandlerAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(MetadataItemKeysAtomFactory, QTFullAtomFactory)
MOVAPI_LEAF_FACTORY(MetadataItemDataAtomFactory, QTAtomFactory)

}  // namespace movapi
