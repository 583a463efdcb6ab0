// The parent-to-children registry of the containers without fields of their own.
#include "core/movie/quicktime/qt_atom.h"
#include "core/movie/quicktime/qt_factory_macros.h"
#include "core/movie/quicktime/qt_media_atoms.h"
#include "core/movie/quicktime/qt_movie_atoms.h"

namespace movapi {

// Builds a factory of type F and hands it to the parent; extra arguments go to F's constructor,
// which is how one factory class is told its atom type, such as "free".
template <class F, class... Args>
static void add(QTAtomFactory& parent, Args&&... args) {
    parent.addSubFactory(std::make_shared<F>(std::forward<Args>(args)...));
}

// Each container factory fills itself in its constructor, so creating the root builds the whole
// tree down to the leaves. A container that added its own type this way would recurse without end.
QTRootAtomFactory::QTRootAtomFactory() {
    // The catch-all goes in first, as in the sample description factories, where the first one
    // added is the last one asked.
    add<QTUnknownAtomFactory>(*this);
    add<FileTypeCompatibilityAtomFactory>(*this);
    add<FreeSpaceAtomFactory>(*this, "free");
    add<ReservedSpaceAtomFactory>(*this, "wide");
    add<MovieDataAtomFactory>(*this, "mdat");
    add<MovieAtomFactory>(*this);
}

MOVAPI_CONTAINER_ACCEPTS_CREATES(MovieAtomFactory, MovieAtom, "moov")
MovieAtomFactory::MovieAtomFactory() {
    add<MovieHeaderAtomFactory>(*this);
    add<TrackAtomFactory>(*this);
    add<MetadataAtomFactory>(*this);
}

MOVAPI_CONTAINER_ACCEPTS_CREATES(TrackAtomFactory, TrackAtom, "trak")
TrackAtomFactory::TrackAtomFactory() {
    add<TrackHeaderAtomFactory>(*this);
    add<TrackApertureModeDimensionsAtomFactory>(*this);
    add<EditAtomFactory>(*this);
    add<MediaAtomFactory>(*this);
}

MOVAPI_CONTAINER_ACCEPTS_CREATES(TrackApertureModeDimensionsAtomFactory, TrackApertureModeDimensionsAtom, "tapt")
TrackApertureModeDimensionsAtomFactory::TrackApertureModeDimensionsAtomFactory() {
    add<TrackCleanApertureDimensionsAtomFactory>(*this);
    add<TrackProductionApertureDimensionsAtomFactory>(*this);
    add<TrackEncodedPixelsDimensionsAtomFactory>(*this);
}

MOVAPI_CONTAINER_ACCEPTS_CREATES(EditAtomFactory, EditAtom, "edts")
EditAtomFactory::EditAtomFactory() { add<EditListAtomFactory>(*this); }

MOVAPI_CONTAINER_ACCEPTS_CREATES(MediaAtomFactory, MediaAtom, "mdia")
MediaAtomFactory::MediaAtomFactory() {
    add<MediaHeaderAtomFactory>(*this);
    add<HandlerReferenceAtomFactory>(*this);
    add<MediaInformationAtomFactory>(*this);
}

MOVAPI_CONTAINER_ACCEPTS_CREATES(MetadataAtomFactory, MetadataAtom, "meta")
MetadataAtomFactory::MetadataAtomFactory() {
    // Registered under "meta" only, while "mdia" has HandlerReferenceAtomFactory; the parent thus
    // decides how a handler atom is read.
    add<MetadataHandlerAtomFactory>(*this);
    add<MetadataItemKeysAtomFactory>(*this);
    add<MetadataItemListAtomFactory>(*this);
}

MOVAPI_CONTAINER_ACCEPTS_CREATES(MetadataItemListAtomFactory, MetadataItemListAtom, "ilst")
MetadataItemListAtomFactory::MetadataItemListAtomFactory() { add<MetadataItemAtomFactory>(*this); }

// Takes every type, because in the format an item's type field holds the number of its key and not
// a fixed code.
bool MetadataItemAtomFactory::accepts(FourCC) { return true; }
AtomPtr MetadataItemAtomFactory::createAtom() { return std::make_shared<MetadataItemAtom>(); }
MetadataItemAtomFactory::MetadataItemAtomFactory() { add<MetadataItemDataAtomFactory>(*this); }

}  // namespace movapi
