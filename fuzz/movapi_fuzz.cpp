// The QuickTime atom reader over any bytes, then the metadata checks on the first meta atom.
// Refusals are assertion failures; anything else escaping is a fault.
#include <cstdint>
#include "fuzz/fuzz_support.h"
#include "core/movie/quicktime/qt_atom.h"
#include "core/movie/quicktime_metadata_check.h"

namespace {

// Depth-first search that tests an atom before its children, so an outer meta atom wins over one
// nested in it. A null atom fails both casts and gives null.
std::shared_ptr<movapi::MetadataAtom> findMeta(const movapi::AtomPtr& atom) {
    if (auto meta = std::dynamic_pointer_cast<movapi::MetadataAtom>(atom)) return meta;
    if (auto container = std::dynamic_pointer_cast<movapi::QTContainerAtom>(atom))
        for (const auto& child : container->children())
            if (auto meta = findMeta(child)) return meta;
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto stream = fuzzsupport::streamOf(data, size);
    auto reporter = std::make_shared<fuzzsupport::SilentErrorHandler>();
    auto root = std::make_shared<movapi::QTRootAtomFactory>();
    root->setReporter(reporter);
    // The try encloses the whole loop, so a refusal in one atom also ends the reading of those
    // after it.
    try {
        while (!movapi::atEnd(*stream)) {
            auto atom = root->readAtom(stream);
            // The search restarts for each top-level atom, so an input with two that hold a meta
            // atom runs the checks twice, each time with fresh, empty results.
            if (auto meta = findMeta(atom)) {
                std::optional<truv::UMID> umid;
                std::optional<velk::veridane::ActiveSize> activeSize;
                std::optional<std::string> reel;
                std::shared_ptr<truv::CameraUnitMetadata> camera;
                std::shared_ptr<truv::UserDefinedAcquisitionMetadata> user;
                // Non-owning pointer; reporter keeps the handler alive through the call.
                truv::ErrorHandler* slot = reporter.get();
                velk::veridane::MovieAtomLocator locator;
                velk::veridane::checkMovieMetadata(slot, meta, &locator, umid, activeSize, reel, camera, user);
            }
        }
    } catch (const util::assertion_failure&) {
    }
    return 0;
}
