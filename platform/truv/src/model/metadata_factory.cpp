/*
 * Turns the KLV packets of one header metadata into linked set objects and returns its Preface. A
 * caller gives the primer to startHeaderMetadata, passes each packet to createSet, and finishes
 * with endHeaderMetadata. Items are decoded as packets arrive, but strong references are only
 * noted as UIDs, because a target may come after its owner; they are resolved at the end, and
 * loops are then cut. Damaged input is reported to the error handler, if there is one, and
 * decoding goes on with what is left.
 */
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <functional>
#include "truv/HeaderMetadata.h"
#include "truv/MetadataFactory.h"
#include "truv/kit_message_ids.h"

namespace truv {
namespace {

// Wraps a plain byte position as a Locator so that a finding can point at a set instead of the
// place the reader has reached. It holds -1 until it is set.
class PositionLocator : public Locator {
public:
    const std::streampos& streampos() const override { return m_position; }
    void set(std::int64_t position) { m_position = std::streampos(std::streamoff(position)); }

private:
    std::streampos m_position{std::streamoff(-1)};
};

// For messages only. A key the dictionary lacks is printed in full, so the result is usable for
// dark sets too.
std::string setName(const MetadataRoot& set) {
    const auto* def = findSet(set.getSetKey());
    return def ? def->name : "dark set " + set.getSetKey().toString();
}

// The caller must have checked that n bytes can be read. More than eight would push the leading
// ones out.
std::uint64_t readBE(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Count and item size of a batch or array, checked against its byte length.
bool validBatch(const PropertyBytes& b, std::size_t itemSize) {
    if (b.size() < 8) return false;
    const auto count = readBE(b.data, 4);
    const auto length = readBE(b.data + 4, 4);
    // An empty batch is accepted whatever item length it states, provided that nothing follows the
    // eight header bytes.
    if (count == 0) return b.size() == 8;
    // Divides the byte size instead of multiplying two numbers from the file, so nothing can
    // overflow, and tests for a zero length first. Three items of 16 bytes need 56 bytes: 48 / 16
    // is 3 with no remainder. An itemSize of 0 accepts any length but zero.
    return (itemSize == 0 || length == itemSize) && length != 0 && (b.size() - 8) / length == count &&
           (b.size() - 8) % length == 0;
}

// Judges the length, and for batches the header, but not the content. Types without a case of
// their own must have exactly their fixed size.
bool validValue(PropertyType type, const PropertyBytes& b) {
    switch (type) {
    case PropertyType::UMID: return b.size() == 32 || b.size() == 64;
    case PropertyType::UTF16: return b.size() % 2 == 0;
    case PropertyType::LabelBatch: case PropertyType::UUIDBatch: case PropertyType::StrongRefArray:
        return validBatch(b, 16);
    case PropertyType::UInt32Batch: case PropertyType::Int32Array: return validBatch(b, 4);
    case PropertyType::WeakRef: return b.size() == 16 || b.size() == 32;
    case PropertyType::ISO7: case PropertyType::Bytes: return true;
    default: return b.size() == fixedSizeOf(type);
    }
}

// Owns the sets through m_store; the UID map, the pending references and m_preface hold plain
// pointers into it. The error handler is not owned and may be null. One object can decode several
// header metadata, one after the other.
class DefaultMetadataFactory : public MXFMetadataFactory {
public:
    explicit DefaultMetadataFactory(ErrorHandler* handler) : m_handler(handler) {}

    void setErrorHandler(ErrorHandler* handler) override { m_handler = handler; }

    void startHeaderMetadata(const Primer& primer) override {
        // Each tag's label and dictionary entry, looked up once for all the sets that use it.
        m_tags.clear();
        m_tags.reserve(primer.size());
        // findTag searches this vector by halves, so the primer must be iterated in rising tag
        // order. The last field starts at 0, which no set has as its number, since counting begins
        // at 1.
        for (const auto& [tag, label] : primer) m_tags.push_back({tag, label, findProperty(label), 0});
        // A new store instead of a cleared one, because a Preface delivered earlier may still keep
        // the old one alive.
        m_store = std::make_shared<SetStore>();
        m_byUID.clear();
        m_pending.clear();
        m_preface = nullptr;
    }

    void createSet(const KLVPacket& packet) override {
        // Without a primer every local tag counts as missing from it, so the sets are created but
        // their items are not decoded.
        if (!m_store) startHeaderMetadata(Primer{});
        const auto* def = findSet(packet.key);
        auto set = makeSet(def ? def->id : ClassId::Unknown);
        set->setSetKey(packet.key);
        // The range runs from the start of the packet to the end of its value.
        set->setStreamRange(packet.position,
                            packet.valuePosition + static_cast<std::int64_t>(packet.length));
        // Taken before the smart pointer moves into the store. The object itself stays where it
        // is, so the pointer remains good as the vector grows.
        MetadataRoot* raw = set.get();
        m_store->sets.push_back(std::move(set));
        if (!def) {
            // Private sets and dark KLVs follow rules we do not know: keep what reads as a local
            // set, report nothing about them.
            if (isLocalSet(packet)) decodeDarkItems(*raw, packet);
            // A dark set with a UID can be found by references, so resolveReferences can tell it
            // from a missing target. No finding is made if the UID is already taken.
            if (raw->hasInstanceUID()) m_byUID.emplace(raw->getInstanceUID(), raw);
            return;
        }
        decodeItems(*raw, packet);
        // Has to follow decoding, since the InstanceUID is one of the items.
        registerSet(*raw);
    }

    std::shared_ptr<MetadataRoot> endHeaderMetadata() override {
        if (!m_store) return {};
        resolveReferences();
        // Leaves m_store empty, so a second call returns null and a later createSet starts anew.
        auto store = std::move(m_store);
        for (auto& set : store->sets) set->setStore(store);
        if (!m_preface) {
            report(2, E_MXFMETADATA_ROOT_OBJECT, "no Preface in header metadata", -1);
            return {};
        }
        breakLoops(*m_preface);
        // Points at the Preface but shares ownership of the whole store, so the sets it refers to
        // live as long as the caller holds it.
        return std::shared_ptr<MetadataRoot>(std::shared_ptr<const SetStore>(store), m_preface);
    }

private:
    // A strong reference as read from the file, kept until all sets are known.
    struct PendingReference {
        MetadataRoot* owner;
        PropertyId id;
        std::vector<MXFUID> targets;
    };
    // A primer entry: the tag, its label, the dictionary's property (null for a dark one) and the
    // number of the last set that used the tag.
    struct TagEntry {
        std::uint16_t tag;
        KLVKey label;
        const PropertyDef* def;
        std::uint64_t lastSet;
    };

    // Null when the primer lacks the tag. The pointer goes into m_tags and holds until the next
    // startHeaderMetadata.
    TagEntry* findTag(std::uint16_t tag) {
        const auto it = std::lower_bound(m_tags.begin(), m_tags.end(), tag,
                                         [](const TagEntry& e, std::uint16_t t) { return e.tag < t; });
        return it != m_tags.end() && it->tag == tag ? &*it : nullptr;
    }

    // The tags of the set being decoded: a primer entry notes the last set that used it, the few
    // tags outside the primer are listed.
    void startSetTags() {
        // Raising the number makes the marks of the previous set outdated at once, without a pass
        // over the whole primer for every set.
        ++m_setNumber;
        m_strayTags.clear();
    }
    // False for a tag the set used already.
    bool firstInSet(std::uint16_t tag, TagEntry* entry) {
        if (!entry) return m_strayTags.insert(tag).second;
        if (entry->lastSet == m_setNumber) return false;
        entry->lastSet = m_setNumber;
        return true;
    }

    // Lets report() put the reader's own position back after a finding.
    void setReaderLocator(const Locator* locator) override { m_readerLocator = locator; }

    void report(int level, const util::uuid& id, const std::string& text, std::int64_t position) {
        if (!m_handler) return;
        // The handler's locator is exchanged only when there is one to restore afterwards;
        // otherwise the position is left out. Levels from 2 up are errors, lower ones warnings.
        if (m_readerLocator) {
            m_locator.set(position);
            m_handler->setLocator(m_locator);
        }
        if (level >= 2) m_handler->error(id, text);
        else m_handler->warning(id, text);
        if (m_readerLocator) m_handler->setLocator(*m_readerLocator);
    }

    void decodeItems(MetadataRoot& set, const KLVPacket& packet) {
        const std::uint8_t* p = packet.value;
        std::uint64_t left = p ? packet.length : 0;
        startSetTags();
        // A repeated tag is stored once, so the number of known properties is enough to reserve
        // for, however many tiny items a damaged set claims to have.
        set.reserveProperties(std::min<std::uint64_t>(itemCount(p, left), static_cast<std::size_t>(PropertyId::Count)),
                              static_cast<std::size_t>(left));
        // A damaged set can repeat one tag hundreds of times: one finding per set says it.
        std::map<std::uint16_t, std::uint64_t> repeats;
        const auto where = packet.position;
        while (left >= 4) {
            const auto tag = static_cast<std::uint16_t>(readBE(p, 2));
            const auto len = static_cast<std::uint16_t>(readBE(p + 2, 2));
            // The loop condition guarantees that left is at least 4, so the subtraction cannot
            // wrap. An item that overruns the set ends the decoding; the items before it stay, and
            // repeats seen so far are still reported.
            if (len > left - 4) {
                reportRepeats(set, repeats, where);
                report(2, E_MXFMETADATA_ITEM_VALUE,
                       "item length exceeds " + setName(set) + " set length", where);
                return;
            }
            const PropertyBytes value{p + 4, len};
            p += 4 + len;
            left -= 4 + std::uint64_t(len);
            TagEntry* entry = findTag(tag);
            // The first item with a tag wins. Later ones are counted for the report but never
            // decoded, so they cannot overwrite a value or queue a reference twice.
            if (!firstInSet(tag, entry)) {
                ++repeats[tag];
                continue;
            }
            decodeItem(set, tag, entry, value, where);
        }
        reportRepeats(set, repeats, where);
        // One to three bytes remain, too few for another tag and length.
        if (left != 0)
            report(2, E_MXFMETADATA_ITEM_VALUE, "trailing bytes in " + setName(set) + " set", where);
    }

    void reportRepeats(const MetadataRoot& set, const std::map<std::uint16_t, std::uint64_t>& repeats,
                       std::int64_t where) {
        if (repeats.empty()) return;
        std::string tags;
        std::uint64_t total = 0;
        for (const auto& [tag, count] : repeats) {
            tags += (tags.empty() ? "" : ", ") + hex(tag);
            // The map counts only the repeats. One tag seen twice gives a total of 2 and no number
            // in the text, while three times gives "(3 times)". With several tags the totals are
            // added up.
            total += count + 1;  // the first item and its repeats
        }
        std::string text = (repeats.size() == 1 ? "duplicate local tag " : "duplicate local tags ") + tags + " in " +
                           setName(set);
        if (total > 2) text += " (" + std::to_string(total) + " times)";
        report(2, E_MXF_ITEM_UNIQUE, text, where);
    }

    // The items that begin inside the value, the last perhaps cut short.
    static std::uint64_t itemCount(const std::uint8_t* p, std::uint64_t left) {
        std::uint64_t count = 0;
        // A cut-off last item takes off past the end, which stops the loop after that item has
        // been counted.
        for (std::uint64_t off = 0; off + 4 <= left; ++count) off += 4 + readBE(p + off + 2, 2);
        return count;
    }

    // True when the value is a run of tag-length items that ends exactly with the value.
    static bool isLocalSet(const KLVPacket& packet) {
        if (!packet.value) return false;
        std::uint64_t off = 0;
        while (off + 4 <= packet.length) {
            const std::uint64_t len = readBE(packet.value + off + 2, 2);
            if (len > packet.length - off - 4) return false;
            off += 4 + len;
        }
        // One to three stray bytes make this false. A present value of zero length counts as a
        // local set without items.
        return off == packet.length;
    }

    // The items of a set we do not know, by the primer, without findings.
    void decodeDarkItems(MetadataRoot& set, const KLVPacket& packet) {
        startSetTags();
        for (std::uint64_t off = 0; off + 4 <= packet.length;) {
            const auto tag = static_cast<std::uint16_t>(readBE(packet.value + off, 2));
            const auto len = readBE(packet.value + off + 2, 2);
            if (len > packet.length - off - 4) return;
            const std::uint8_t* v = packet.value + off + 4;
            off += 4 + len;
            TagEntry* entry = findTag(tag);
            if (!firstInSet(tag, entry) || !entry) continue;
            const PropertyBytes value{v, static_cast<std::size_t>(len)};
            const PropertyDef* def = entry->def;
            // Strong references are left out on purpose: a dark set queues nothing for
            // resolveReferences, so such a property would never get its targets. A value of the
            // wrong length is dropped without a finding.
            if (!def) set.setDarkProperty(entry->label, std::vector<std::uint8_t>(value.begin(), value.end()));
            else if (validValue(def->type, value) && def->type != PropertyType::StrongRef &&
                     def->type != PropertyType::StrongRefArray)
                set.setProperty(def->id, value.data, value.size());
        }
    }

    // Three cases end early. A tag outside the primer gives a warning, a label unknown to the
    // dictionary is kept as a dark property without a finding, and a bad length gives an error and
    // leaves the property unset.
    void decodeItem(MetadataRoot& set, std::uint16_t tag, const TagEntry* entry, const PropertyBytes& value,
                    std::int64_t where) {
        if (!entry) {
            report(1, E_MXF_ITEM_TAG, "local tag " + hex(tag) + " of " + setName(set) + " not in primer", where);
            return;
        }
        const PropertyDef* def = entry->def;
        if (!def) {
            set.setDarkProperty(entry->label, std::vector<std::uint8_t>(value.begin(), value.end()));
            return;
        }
        if (!validValue(def->type, value)) {
            report(2, E_MXFMETADATA_ITEM_VALUE,
                   "invalid length of " + setName(set) + "." + def->name, where);
            return;
        }
        // The length was checked just above, so uidsOf can rely on whole UIDs. The target list is
        // filled in later by resolveReferences.
        if (def->type == PropertyType::StrongRef || def->type == PropertyType::StrongRefArray)
            m_pending.push_back({&set, def->id, uidsOf(def->type, value)});
        set.setProperty(def->id, value.data, value.size());
    }

    static std::vector<MXFUID> uidsOf(PropertyType type, const PropertyBytes& b) {
        std::vector<MXFUID> out;
        // An array begins with its four-byte count and four-byte item length. With 40 bytes the
        // UIDs are read at offsets 8 and 24, and the loop stops at 40.
        const std::size_t first = type == PropertyType::StrongRef ? 0 : 8;
        if (b.size() > first) out.reserve((b.size() - first) / 16);
        for (std::size_t i = first; i + 16 <= b.size(); i += 16) {
            MXFUID u;
            std::copy(b.begin() + i, b.begin() + i + 16, u.bytes.begin());
            out.push_back(u);
        }
        return out;
    }

    void registerSet(MetadataRoot& set) {
        const auto where = set.getStartStreamPosition();
        if (!set.hasInstanceUID()) {
            // The set stays in the store, but no reference can find it.
            report(2, E_MXFMETADATA_ITEM_REQUIRED, "missing InstanceUID in " + setName(set), where);
        } else if (!m_byUID.emplace(set.getInstanceUID(), &set).second) {
            report(2, E_MXFMETADATA_UNIQUE_INSTANCE,
                   "duplicate InstanceUID " + set.getInstanceUID().toString() + " in " + setName(set), where);
        }
        // The first Preface becomes the root; later ones are reported and not used as such.
        if (dynamic_cast<Preface*>(&set)) {
            if (m_preface)
                report(2, E_MXFMETADATA_ROOT_OBJECT, "more than one Preface in header metadata", where);
            else
                m_preface = &set;
        }
    }

    void resolveReferences() {
        std::map<MetadataRoot*, int> incoming;
        for (auto& ref : m_pending) {
            std::vector<MetadataRoot*> targets;
            targets.reserve(ref.targets.size());
            const auto where = ref.owner->getStartStreamPosition();
            // A lambda, so that the name is put together only when there is a finding.
            const auto name = [&] { return setName(*ref.owner) + "." + propertyDef(ref.id).name; };
            for (const auto& uid : ref.targets) {
                auto it = m_byUID.find(uid);
                if (it == m_byUID.end()) {
                    report(2, E_MXFMETADATA_RESOLVED_REFERENCE, "unresolved reference " + uid.toString() + " in " + name(),
                           where);
                    continue;
                }
                if (!isReferenceTarget(ref.id, *it->second)) {
                    // A private set where the model wants a known kind stays out of it, quietly.
                    if (!findSet(it->second->getSetKey())) continue;
                    report(2, E_MXFMETADATA_ITEM_VALUE, name() + " references a " + setName(*it->second), where);
                    continue;
                }
                // Comparing with exactly 2 reports a shared target once, however many references
                // it has. The reference is kept all the same.
                if (++incoming[it->second] == 2)
                    report(2, E_MXFMETADATA_UNIQUE_REFERENCE,
                           setName(*it->second) + " " + uid.toString() + " strongly referenced more than once", where);
                targets.push_back(it->second);
            }
            // Also done when no target was found. The list keeps the order of the file but can be
            // shorter than the one written there.
            ref.owner->setReferences(ref.id, std::move(targets));
        }
    }

    // The reference properties of the sets that have any, by set and in the order they were read,
    // and where the loop walk stands with each such set (kept at its first property).
    struct LoopWalk {
        enum class State : std::uint8_t { Unvisited, OnPath, Done };
        std::vector<std::pair<MetadataRoot*, PropertyId>> refs;
        std::vector<State> state;

        // The set's entries in refs, empty for a set without references.
        std::pair<std::size_t, std::size_t> range(MetadataRoot* set) const {
            // The PropertyId is a mere filler, as bySet compares only the sets.
            const auto [first, last] = std::equal_range(refs.begin(), refs.end(), std::make_pair(set, PropertyId{}),
                                                        bySet);
            return {static_cast<std::size_t>(first - refs.begin()), static_cast<std::size_t>(last - refs.begin())};
        }
        bool onPath(MetadataRoot* set) const {
            // A set without references has an empty range and is never on the path, as it cannot
            // close a loop.
            const auto [first, last] = range(set);
            return first != last && state[first] == State::OnPath;
        }
        static bool bySet(const std::pair<MetadataRoot*, PropertyId>& a, const std::pair<MetadataRoot*, PropertyId>& b) {
            // std::less orders unrelated pointers reliably, which the plain operator does not
            // promise.
            return std::less<MetadataRoot*>()(a.first, b.first);
        }
    };

    // Strong references must form a tree; a reference back into the current path is dropped so
    // that nobody walking the model can go round in circles.
    void breakLoops(MetadataRoot& root) {
        LoopWalk w;
        w.refs.reserve(m_pending.size());
        for (const auto& ref : m_pending) w.refs.emplace_back(ref.owner, ref.id);
        // Stable, so that the properties of one set stay in reading order. It must be complete
        // before the walk, which uses positions in refs as indexes into state.
        std::stable_sort(w.refs.begin(), w.refs.end(), LoopWalk::bySet);
        w.state.assign(w.refs.size(), LoopWalk::State::Unvisited);
        walk(root, w, 0);
    }

    void walk(MetadataRoot& set, LoopWalk& w, int depth) {
        const auto [first, last] = w.range(&set);
        // A finished set is not walked again, so one that is referenced from many places costs a
        // single walk.
        if (first == last || w.state[first] == LoopWalk::State::Done) return;
        w.state[first] = LoopWalk::State::OnPath;
        for (std::size_t i = first; i < last; ++i) {
            const PropertyId id = w.refs[i].second;
            // The new list is built aside, because the loop still runs over the old one. Recursion
            // cannot replace it meanwhile, since this set is on the path and is skipped as a
            // target.
            std::vector<MetadataRoot*> kept;
            kept.reserve(set.references(id).size());
            const auto name = [&] { return setName(set) + "." + propertyDef(id).name; };
            for (auto* target : set.references(id)) {
                // With A referring to B and B back to A, A is on the path while B is walked, so B
                // loses its reference and A keeps the one to B.
                if (w.onPath(target)) {
                    report(2, E_MXFMETADATA_RESOLVED_REFERENCES, "reference loop from " + name(),
                           set.getStartStreamPosition());
                    continue;
                }
                // The root has depth 0, so a set at depth 64 loses all its targets. This bounds
                // the recursion and with it the stack.
                if (depth >= kMaxDepth) {
                    report(2, E_MXFMETADATA_RESOLVED_REFERENCES, "references nested too deeply at " + name(),
                           set.getStartStreamPosition());
                    continue;
                }
                kept.push_back(target);
                walk(*target, w, depth + 1);
            }
            set.setReferences(id, std::move(kept));
        }
        w.state[first] = LoopWalk::State::Done;
    }

    // Real header metadata nests about eight levels; far deeper chains are hostile.
    static constexpr int kMaxDepth = 64;

    static std::string hex(std::uint16_t v) {
        // Needs seven characters at most: "0x", four digits and the closing zero.
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%04x", v);
        return buf;
    }

    ErrorHandler* m_handler;
    const Locator* m_readerLocator = nullptr;
    // A member, not a local, because the handler is given a reference to it.
    PositionLocator m_locator;
    std::vector<TagEntry> m_tags;
    // Runs on across header metadata without being reset; the entries of a new primer start at 0
    // and so never match it.
    std::uint64_t m_setNumber = 0;
    std::set<std::uint16_t> m_strayTags;
    std::shared_ptr<SetStore> m_store;
    std::map<MXFUID, MetadataRoot*> m_byUID;
    std::vector<PendingReference> m_pending;
    MetadataRoot* m_preface = nullptr;
};

}  // namespace

// Begins without a handler, so findings are dropped until setErrorHandler supplies one.
std::shared_ptr<MXFMetadataFactory> createTRUVDefaultMetadataFactory() {
    return std::make_shared<DefaultMetadataFactory>(nullptr);
}

}  // namespace truv
