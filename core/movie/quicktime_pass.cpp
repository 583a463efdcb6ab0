/*
 * Reads a QuickTime stream from the start, one top-level atom at a time, and adds what it finds to
 * the movie's metadata, its frames and its scan state. For each such atom, the first metadata atom
 * in the tree is run through checkMovieMetadata without a reporter, and then the sample
 * descriptions are read. Movie-wide values from later atoms replace earlier ones, while a camera
 * unit or matching user-defined set already on a frame is kept. If the reader throws, changes from
 * earlier atoms remain.
 */
#include "core/movie/quicktime_pass.h"

#include "core/movie/quicktime/qt_extension_atoms.h"
#include "core/movie/quicktime/qt_sample_description_atoms.h"
#include "core/movie/quicktime_metadata_check.h"

namespace lumbra {
namespace {

// Collects parents before their children, and still looks inside an atom that matched. A null atom
// adds nothing.
template <class T>
void collect(const movapi::AtomPtr& atom, std::vector<std::shared_ptr<T>>& out) {
    if (auto typed = std::dynamic_pointer_cast<T>(atom)) out.push_back(typed);
    if (auto container = std::dynamic_pointer_cast<movapi::QTContainerAtom>(atom))
        for (const auto& child : container->children()) collect(child, out);
}

// Byte 7 (the registry version) and every zero byte of the identifier are wildcards.
bool isProducedSet(const truv::UserDefinedAcquisitionMetadata& set) {
    const auto id = set.getUDAMSetIdentifier();
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t want = velk::veridane::kUserDefinedSetIdentifier[i];
        if (i != 7 && want != 0 && id.bytes[i] != want) return false;
    }
    return true;
}

void applyMetadata(const std::shared_ptr<movapi::MetadataAtom>& meta, truv::TRUVDefaultMetadata& m,
                   std::vector<MovieFrameMetadata>& frames) {
    truv::ErrorHandler* noReporter = nullptr;
    std::optional<truv::UMID> umid;
    std::optional<velk::veridane::ActiveSize> activeSize;
    std::optional<std::string> reel;
    std::shared_ptr<truv::CameraUnitMetadata> camera;
    std::shared_ptr<truv::UserDefinedAcquisitionMetadata> user;
    velk::veridane::checkMovieMetadata(noReporter, meta, nullptr, umid, activeSize, reel, camera, user);
    if (umid) m.materialPackageUID = *umid;
    // The pair is replaced as a whole: a movie with just a width of 1920 gives {1920, 0}, whatever
    // was there before.
    if (activeSize) m.activeSize = {activeSize->width, activeSize->height};
    for (auto& frame : frames) {
        if (camera && !frame.cameraUnit) frame.cameraUnit = camera;
        if (!user) continue;
        bool has = false;
        for (const auto& set : frame.userDefinedSets) has = has || (set && isProducedSet(*set));
        // All frames receive the same object, so a change made through one shows in the others.
        if (!has) frame.userDefinedSets.push_back(user);
    }
}

void applySampleDescriptions(const movapi::AtomPtr& atom, truv::TRUVDefaultMetadata& m, MovieReadState& state) {
    std::vector<std::shared_ptr<movapi::SampleDescriptionAtom>> descriptions;
    collect(atom, descriptions);
    for (const auto& description : descriptions)
        for (const auto& entry : description->entries()) {
            if (auto video = std::dynamic_pointer_cast<movapi::VideoSampleDescriptionAtom>(entry)) {
                for (const auto& extension : video->extensions())
                    if (auto fiel = std::dynamic_pointer_cast<movapi::FieldVideoSampleDescriptionExtensionAtom>(extension)) {
                        state.scanKnown = true;
                        state.progressive = fiel->fieldCount() == 1;
                        // The first field extension of an entry decides; a later video entry can
                        // still overwrite it.
                        break;
                    }
            } else if (auto timecode = std::dynamic_pointer_cast<movapi::TimecodeSampleDescriptionAtom>(entry)) {
                // Assigned when the bit is clear too, so the last timecode entry wins.
                m.dropFrame = (timecode->flags() & 1) != 0;
            }
        }
}

}  // namespace

void readQuickTimePass(const std::shared_ptr<std::istream>& stream, truv::TRUVDefaultMetadata& metadata,
                       std::vector<MovieFrameMetadata>& frames, MovieReadState& state) {
    // A stream already read to its end has its state bits set, and a failed stream would refuse
    // the seek.
    stream->clear();
    stream->seekg(0);
    auto root = std::make_shared<movapi::QTRootAtomFactory>();
    while (!movapi::atEnd(*stream)) {
        const auto atom = root->readAtom(stream);
        std::vector<std::shared_ptr<movapi::MetadataAtom>> metas;
        collect(atom, metas);
        if (!metas.empty()) applyMetadata(metas.front(), metadata, frames);
        applySampleDescriptions(atom, metadata, state);
    }
}

}  // namespace lumbra
