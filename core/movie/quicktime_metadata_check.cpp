/*
 * Checks the structure of a movie's metadata atom and passes its values on for conversion.
 * checkMovieMetadata sorts the children into handler, keys and item list, checks the first two,
 * then lets Checker resolve each item to its key text and hand it to handleMetadataItem.
 * Throughout, scoped Examined objects keep the locator's position on the atom being examined.
 * Findings do not stop the run, though without an item list there is nothing left to convert.
 */
#include "core/movie/quicktime_metadata_check.h"

#include <algorithm>
#include "core/api/message_ids.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {

// The offset has to be read before the pointer is moved into the stack.
void MovieAtomLocator::push(movapi::AtomPtr atom) {
    position = std::streamoff(atom->payloadOffset());
    m_atoms.push_back(std::move(atom));
}

void MovieAtomLocator::pop() {
    util::assert_true(!m_atoms.empty(), "has atoms");
    m_atoms.pop_back();
    // Goes back to the enclosing atom's payload, or to -1 when no atom is left.
    position = m_atoms.empty() ? std::streamoff(-1) : std::streamoff(m_atoms.back()->payloadOffset());
}

void checkRecommendedOrder(OrderCursor& cursor, const std::string& keyText, truv::ErrorHandler* reporter) {
    const auto& order = recommendedKeyOrder();
    // A cursor at the end of the list marks a sequence already reported, so each cursor warns at
    // most once.
    if (!reporter || cursor.position >= order.size()) return;
    const auto found = std::find(order.begin(), order.end(), keyText);
    if (found == order.end()) return;
    const auto index = std::size_t(found - order.begin());
    // The cursor holds the index of the last known key. Active width (4) followed by reel (2)
    // warns, while a repeated key has an equal index and passes. Keys outside the list are skipped
    // and do not move the cursor.
    if (index < cursor.position) {
        reporter->warning(E_MOVVALIDATOR_ATOM_ORDER, cursor.label + " are not in the recommended order");
        cursor.position = order.size();
    } else {
        cursor.position = index;
    }
}

namespace {

using namespace movapi;

// Keeps the atom on the locator while it is examined, also when that ends by an exception.
class Examined {
public:
    Examined(MovieAtomLocator* locator, AtomPtr atom) : m_locator(locator) {
        if (m_locator) m_locator->push(std::move(atom));
    }
    ~Examined() {
        if (m_locator) m_locator->pop();
    }
    // A copy would pop the same atom a second time and upset the nesting.
    Examined(const Examined&) = delete;
    Examined& operator=(const Examined&) = delete;

private:
    MovieAtomLocator* m_locator;
};

class Checker {
public:
    Checker(truv::ErrorHandler* reporter, MovieAtomLocator* locator) : m_reporter(reporter), m_locator(locator) {}

    void report(bool isError, const util::uuid& id, const std::string& text) const {
        if (!m_reporter) return;
        if (isError)
            m_reporter->error(id, text);
        else
            m_reporter->warning(id, text);
    }
    void error(const util::uuid& id, const std::string& text) const { report(true, id, text); }

    // The first atom of a class stays; later ones are duplicates. An earlier atom of the
    // class that should come after it is an order finding.
    template <class T>
    void collect(const AtomPtr& child, std::shared_ptr<T>& slot, const char* name, bool laterCollected = false,
                 const char* laterName = nullptr) const {
        // A duplicate gets this finding alone, without an order finding, and does not replace the
        // first atom.
        if (slot) {
            error(E_MOVVALIDATOR_DUPLICATE_ATOM, std::string("only one ") + name + " should be present");
            return;
        }
        // Callers test the class beforehand; otherwise the slot would stay null and the atom would
        // later count as absent.
        slot = std::dynamic_pointer_cast<T>(child);
        if (laterCollected && laterName)
            error(E_MOVVALIDATOR_ATOM_ORDER, std::string(name) + " should be before " + laterName);
    }

    void checkHandler(const std::shared_ptr<MetadataHandlerAtom>& h) const {
        if (!h) {
            error(E_MOVVALIDATOR_ATOM_MISSING, "no metadata handler atom found");
            return;
        }
        // The loop that found the handler has already popped it, so it is pushed again to place
        // these findings.
        Examined on(m_locator, h);
        const auto& reserved = h->reserved();
        const std::pair<bool, const char*> tests[] = {
            {h->version() != 0, "unexpected metadata handler atom version"},
            {h->flags() != 0, "unexpected metadata handler atom flags"},
            {h->predefined() != 0, "unexpected metadata handler atom predefined"},
            {h->handlerType() != fourCC("mdta"), "unexpected metadata handler atom handler type"},
            {reserved != std::vector<std::uint32_t>(3, 0), "unexpected metadata handler atom reserved value"},
            {h->hasName(), "unexpected metadata handler atom name"},
        };
        // Each failed test gives its own finding, so one handler can produce up to six.
        for (const auto& t : tests)
            if (t.first) error(E_MOVVALIDATOR_ATOM_VALUE, t.second);
    }

    std::vector<std::string> checkKeys(const std::shared_ptr<MetadataItemKeysAtom>& keys) const {
        std::vector<std::string> texts;
        if (!keys) {
            error(E_MOVVALIDATOR_ATOM_MISSING, "no metadata keys atom found");
            return texts;
        }
        Examined on(m_locator, keys);
        if (keys->version() != 0) error(E_MOVVALIDATOR_ATOM_VALUE, "unexpected metadata keys atom version");
        if (keys->flags() != 0) error(E_MOVVALIDATOR_ATOM_VALUE, "unexpected metadata keys atom flags");
        OrderCursor cursor{"metadata keys"};
        for (const auto& k : keys->entries()) {
            // Each entry is added, known or not, because items refer to keys by position and a
            // skipped one would shift the rest. If the keys atom is absent the result is empty,
            // and each item then reports that its key was not found.
            texts.push_back(fourCCText(k.keyNamespace) + ":" + k.keyValue);
            checkRecommendedOrder(cursor, texts.back(), m_reporter);
        }
        return texts;
    }

    void checkItem(const std::shared_ptr<MetadataItemAtom>& item, const std::vector<std::string>& keys,
                   OrderCursor& cursor, MovieMetadataOutputs& outputs) const {
        // An item's atom type is its key number, counted from 1: type 1 means keys[0]. Zero is
        // refused first, as index - 1 would wrap around.
        const std::uint32_t index = item->type();
        if (index == 0 || index > keys.size()) {
            error(E_MOVVALIDATOR_ATOM_MISSING, "key not found for metadata item");
            return;
        }
        const std::string& key = keys[index - 1];
        checkRecommendedOrder(cursor, key, m_reporter);
        std::shared_ptr<MetadataItemDataAtom> data;
        for (const auto& child : item->children()) {
            // Children of other classes are passed over without a finding.
            if (!std::dynamic_pointer_cast<MetadataItemDataAtom>(child)) continue;
            Examined on(m_locator, child);
            collect(child, data, "metadata item data atom");
        }
        if (!data) {
            error(E_MOVVALIDATOR_ATOM_MISSING, "no metadata item data atom found");
            return;
        }
        // Runs after the loop, when the locator is back on the item, so findings about the value
        // are placed there and not on the data atom. False means an unknown key, which is worth
        // just a warning.
        if (!handleMetadataItem(key, *data, m_reporter, outputs))
            report(false, E_MOVVALIDATOR_ATOM_VALUE, "Unsupported metadata item: " + key);
    }

    truv::ErrorHandler* m_reporter;
    MovieAtomLocator* m_locator;
};

}  // namespace

void checkMovieMetadata(truv::ErrorHandler*& reporter, const std::shared_ptr<MetadataAtom>& meta,
                        MovieAtomLocator* locator, std::optional<truv::UMID>& umid,
                        std::optional<ActiveSize>& activeSize, std::optional<std::string>& reel,
                        std::shared_ptr<truv::CameraUnitMetadata>& cameraUnit,
                        std::shared_ptr<truv::UserDefinedAcquisitionMetadata>& userDefined) {
    // Copies the reporter pointer, so a later change to the caller's variable does not reach this
    // run. Both reporter and locator may be null, but meta must not be.
    Checker checker(reporter, locator);
    MovieMetadataOutputs outputs{umid, activeSize, reel, cameraUnit, userDefined};
    std::shared_ptr<MetadataHandlerAtom> handler;
    std::shared_ptr<MetadataItemKeysAtom> keys;
    std::shared_ptr<MetadataItemListAtom> list;
    for (const auto& child : meta->children()) {
        Examined on(locator, child);
        // The order test asks whether the atom that should follow has been collected already, so
        // the handler is compared with the keys and the keys with the list.
        if (std::dynamic_pointer_cast<MetadataHandlerAtom>(child))
            checker.collect(child, handler, "metadata handler atom", keys != nullptr, "metadata keys atom");
        else if (std::dynamic_pointer_cast<MetadataItemKeysAtom>(child))
            checker.collect(child, keys, "metadata keys atom", list != nullptr, "metadata list atom");
        else if (std::dynamic_pointer_cast<MetadataItemListAtom>(child))
            checker.collect(child, list, "metadata list atom");
    }
    // Runs after the loop so that absent atoms are noticed and the key texts are complete before
    // the first item, whatever the order in the file.
    checker.checkHandler(handler);
    const auto keyTexts = checker.checkKeys(keys);
    if (!list) {
        checker.error(E_MOVVALIDATOR_ATOM_MISSING, "no metadata items atom found");
        return;
    }
    // Stays in scope to the end, so each item is pushed on top of the list and the position
    // returns to the list in between.
    Examined onList(locator, list);
    OrderCursor cursor{"metadata item atoms"};
    for (const auto& child : list->children()) {
        auto item = std::dynamic_pointer_cast<MetadataItemAtom>(child);
        if (!item) continue;
        Examined on(locator, item);
        checker.checkItem(item, keyTexts, cursor, outputs);
    }
}

}  // namespace veridane
}  // namespace velk
