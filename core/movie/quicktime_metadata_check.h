#pragma once
// Structure, order and values of a QuickTime movie's metadata atom (handler, keys, items).

#include <memory>
#include <vector>
#include "core/movie/quicktime/qt_atom.h"
#include "core/movie/quicktime_item_values.h"
#include "core/util/locator.h"

namespace velk {
namespace veridane {

// Positioned on the payload of the atom under examination; -1 with none.
class MovieAtomLocator : public InputLocator {
public:
    void push(movapi::AtomPtr atom);
    void pop();  // fails "has atoms" when empty
    std::size_t depth() const { return m_atoms.size(); }

private:
    std::vector<movapi::AtomPtr> m_atoms;
};

// A label and a place in the recommended key order; spent once it has reported.
struct OrderCursor {
    std::string label;
    std::size_t position = 0;
};

void checkRecommendedOrder(OrderCursor& cursor, const std::string& keyText, truv::ErrorHandler* reporter);

void checkMovieMetadata(truv::ErrorHandler*& reporter, const std::shared_ptr<movapi::MetadataAtom>& meta,
                        MovieAtomLocator* locator, std::optional<truv::UMID>& umid,
                        std::optional<ActiveSize>& activeSize, std::optional<std::string>& reel,
                        std::shared_ptr<truv::CameraUnitMetadata>& cameraUnit,
                        std::shared_ptr<truv::UserDefinedAcquisitionMetadata>& userDefined);

}  // namespace veridane
}  // namespace velk
