// Set lists.
#include "writer/hdrftr/mxf_set_list.h"

#include <cstring>

#include "writer/hdrftr/mehf_diag.h"
#include "writer/hdrftr/mxf_items.h"
#include "writer/hdrftr/mxf_klv.h"
#include "writer/metalib/meta_lib.h"

namespace {
constexpr const char* kMehfModule = "src\\mxf_common_misc";

// Compared through mxfKeyMatch, so the version byte at index 7 does not have to agree.
constexpr std::uint8_t kPrimerKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                         0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
// The last eight bytes of the label that marks an item as a set's InstanceUID; mxfReadPrimerTags
// looks for it in the primer to learn the tag.
constexpr std::uint8_t kUidUl[8] = {0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0x00};
constexpr std::uint16_t kDataDefinitionTag = 0x0201;

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Returns 0 when the tag is not a reference, so scanItems can use the result as its condition.
std::int32_t refClassOf(const MxfSetList& l, std::uint16_t tag) {
    for (int i = 0; i < l.refTagCount; ++i)
        if (l.refTags[i].tag == tag) return l.refTags[i].refClass;
    return 0;
}

bool isUidTag(const MxfSetList& l, std::uint16_t tag) {
    for (int i = 0; i < l.uidTagCount; ++i)
        if (l.uidTags[i] == tag) return true;
    return false;
}

// Reference records of one item; false when the list's room is used up.
bool addRefs(MxfSetList& l, MxfSetRec& s, std::uint16_t tag, std::int32_t refClass, const std::uint8_t* v,
             std::size_t len) {
    // Returns 0 when the reference is stored, 1 when this set has its maximum and 2 when the whole
    // list is full. Only 2 makes the caller give up the list; after 1 the further references of
    // the item are dropped and logged.
    auto add = [&](const std::uint8_t* p, std::size_t n) {
        if (s.refCount >= kMxfMaxRefsPerSet) return 1;
        if (l.refCount >= kMxfMaxRefs) return 2;
        if (n > 64) {
            MEHF_ERR(s.kind, n, 0);
            n = 64;
        }
        MxfRefItem& r = l.refs[l.refCount++];
        r.itemId = mxfTagToItem(tag, &l.dyn);
        r.tag[0] = static_cast<std::uint8_t>(tag >> 8);
        r.tag[1] = static_cast<std::uint8_t>(tag);
        r.value = p;
        r.len = static_cast<std::uint16_t>(n);
        // 0xFFFF means no target yet; resolve() fills in the index or drops the record.
        r.target = 0xFFFF;
        ++s.refCount;
        return 0;
    };
    // Class 1 is a single reference that takes up the whole item value. The other classes are
    // arrays: a 4-byte count, a 4-byte element size, then the elements.
    if (refClass == 1) {
        int r = add(v, len);
        if (r == 1) MEHF_ERR(s.kind, tag, 0);
        return r != 2;
    }
    if (len < 8) return true;
    std::uint64_t count = mxfBe(v, 4);
    std::uint64_t size = mxfBe(v + 4, 4);
    if (size == 0) return true;
    // The declared count is cut to what the item can hold: with a length of 40, a size of 16 and a
    // count of 5, (40 - 8) / 16 leaves 2. The test for size 0 must come before this division.
    std::uint64_t fits = (len - 8) / size;
    if (count > fits) count = fits;
    for (std::uint64_t i = 0; i < count; ++i) {
        int r = add(v + 8 + i * size, static_cast<std::size_t>(size));
        if (r == 1) {
            MEHF_ERR(s.kind, tag, count);
            return true;
        }
        if (r == 2) return false;
    }
    return true;
}

// Items of a set that may hold references: its InstanceUID and its reference records.
bool scanItems(MxfSetList& l, MxfSetRec& s) {
    // References are appended to one shared array, so a set's records are the refCount entries
    // from firstRef on. This holds only while sets are scanned one after another.
    s.firstRef = static_cast<std::uint16_t>(l.refCount);
    std::size_t pos = 0;
    while (pos + 4 <= s.valueLen) {
        std::uint16_t tag = be16(s.value + pos);
        std::size_t len = be16(s.value + pos + 2);
        // An item that runs past the end of the set ends the scan without an error; what was found
        // before it is kept.
        if (pos + 4 + len > s.valueLen) break;
        const std::uint8_t* v = s.value + pos + 4;
        if (isUidTag(l, tag)) {
            std::size_t n = len;
            if (n > 64) {
                MEHF_ERR(s.kind, n, 0);
                n = 64;
            }
            // Points into the caller's area, as the reference values do, so the area has to
            // outlive the list.
            s.uid = v;
            s.uidLen = static_cast<std::uint32_t>(n);
        } else if (std::int32_t rc = refClassOf(l, tag)) {
            if (!addRefs(l, s, tag, rc, v, len)) return false;
        }
        pos += 4 + len;
    }
    return true;
}

// Turns each reference into the index of the set whose uid has the same bytes, and packs the array
// to close the gaps left by references without a target. If set 0 had three and lost one, set 1
// now starts at 2 instead of 3. A loss is reported as a warning, and only when no earlier code is
// set.
void resolve(MxfSetList& l, std::int32_t* code) {
    std::int32_t out = 0;
    bool removed = false;
    for (int si = 0; si < l.setCount; ++si) {
        MxfSetRec& s = l.sets[si];
        // Read before the two fields are overwritten, as the loop still needs the old range. The
        // write position never passes the read position, so no unread record is lost.
        const std::int32_t first = s.firstRef, count = s.refCount;
        s.firstRef = static_cast<std::uint16_t>(out);
        s.refCount = 0;
        for (int k = first; k < first + count; ++k) {
            MxfRefItem r = l.refs[k];
            r.target = 0xFFFF;
            for (int t = 0; t < l.setCount; ++t) {
                const MxfSetRec& c = l.sets[t];
                // Sets that scanItems did not give a uid cannot be a target. With duplicate uids
                // the first set in file order wins.
                if (c.uid && c.uidLen == r.len && std::memcmp(c.uid, r.value, r.len) == 0) {
                    r.target = static_cast<std::uint16_t>(t);
                    break;
                }
            }
            // Dropping these lets mxfWalkSets use `target` as an index without a check.
            if (r.target == 0xFFFF) {
                removed = true;
                continue;
            }
            l.refs[out++] = r;
            ++s.refCount;
        }
    }
    l.refCount = out;
    if (removed && *code == 0) *code = MEHF_W_REFERENCE;
}

// Returns the address of the item's tag, not of its value, which starts 4 bytes further on. The
// first item with the tag wins, and null means there is none.
const std::uint8_t* findItem(const MxfSetRec& s, std::uint16_t tag, std::uint16_t* len) {
    std::size_t pos = 0;
    while (pos + 4 <= s.valueLen) {
        std::uint16_t t = be16(s.value + pos);
        std::size_t n = be16(s.value + pos + 2);
        if (pos + 4 + n > s.valueLen) break;
        if (t == tag) {
            if (len) *len = static_cast<std::uint16_t>(n);
            return s.value + pos;
        }
        pos += 4 + n;
    }
    return nullptr;
}

// Gives tracks, sequences, timecode components and source clips their roles.
class RoleWalk : public MxfWalkVisitor {
public:
    // Going down, this notes which package the walk is in and the last data definition met;
    // leave() then uses both.
    bool enter(MxfSetList& l, std::int32_t i) override {
        MxfSetRec& s = l.sets[i];
        if (s.kind == MXF_KIND_MATERIAL_PACKAGE) {
            m_context = 1;
            m_dd = 0;
        } else if (s.kind == MXF_KIND_SOURCE_PACKAGE) {
            m_context = 2;
        }
        if (s.kind != MXF_KIND_FILL && s.kind != MXF_KIND_PRIMER && s.kind != MXF_KIND_NRT) {
            std::uint16_t n = 0;
            const std::uint8_t* dd = findItem(s, kDataDefinitionTag, &n);
            if (dd && n == 16) m_dd = mxfDataDefinitionKind(dd + 4);
        }
        return true;
    }
    // Roles are given on the way up, so a track is judged after the sets below it have been
    // entered and can take the data definition found there.
    void leave(MxfSetList& l, std::int32_t i) override {
        MxfSetRec& s = l.sets[i];
        const bool mp = m_context == 1, sp = m_context == 2;
        auto pick = [&](std::int32_t base, std::int32_t lo, std::int32_t hi, std::int32_t mpFirst) {
            // Each data definition has a pair of roles, material package first. A track with m_dd
            // 2 gets 13 + 2 * (2 - 1) = 15 in a material package and 16 in a source package.
            // Outside a package, or with m_dd out of range, the role stays the plain kind.
            if ((mp || sp) && m_dd >= lo && m_dd <= hi) return mpFirst + 2 * (m_dd - lo) + (sp ? 1 : 0);
            return base;
        };
        switch (s.kind) {
            case MXF_KIND_MATERIAL_PACKAGE:
            case MXF_KIND_SOURCE_PACKAGE: m_context = 0; break;
            case MXF_KIND_TRACK: s.role = pick(12, 1, 4, 13); break;
            case MXF_KIND_SEQUENCE: s.role = pick(21, 1, 4, 22); break;
            case MXF_KIND_TIMECODE: s.role = pick(30, 1, 1, 31); break;
            case MXF_KIND_SOURCE_CLIP: s.role = pick(33, 2, 4, 34); break;
            default: break;
        }
    }

private:
    std::int32_t m_context = 0;
    std::int32_t m_dd = 0;
};

}  // namespace

// Needs 16 readable bytes; byte 7 is not compared. Labels that match no pattern give 5, which lies
// outside every range in RoleWalk and so leaves the base role.
std::int32_t mxfDataDefinitionKind(const std::uint8_t* l) {
    static const std::uint8_t head[7] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01};
    if (std::memcmp(l, head, 7) != 0 || l[8] != 0x01 || l[9] != 0x03 || l[10] != 0x02 || l[13] || l[14] || l[15])
        return 5;
    if (l[11] == 0x01 && l[12] == 0x01) return 1;
    if (l[11] == 0x02 && l[12] >= 0x01 && l[12] <= 0x03) return 1 + l[12];
    return 5;
}

// Learns from the primer which tags stand for dynamic items, references and InstanceUIDs. The
// reference and uid tags are appended, so the caller must clear their counts first.
std::int32_t mxfReadPrimerTags(const std::uint8_t* v, std::size_t len, MxfSetList* l) {
    for (int i = 0; i < kMxfDynamicItems; ++i) {
        // Default tags, kept for the items the primer does not list.
        l->dyn.tag[i] = static_cast<std::uint16_t>(0x8000 + i);
        l->dyn.found[i] = 0;
    }
    if (len < 8) return MEHF_E_PRIMER;
    std::uint64_t count = mxfBe(v, 4), size = mxfBe(v + 4, 4);
    // An entry is a 2-byte tag and a 16-byte label. The count is checked against the value's
    // length, so the loops below stay inside it: 44 bytes allow (44 - 8) / 18 = 2 entries.
    if (size != 18 || count > (len - 8) / 18) {
        MEHF_ERR(count, size, 0);
        return MEHF_E_PRIMER;
    }
    std::int32_t code = 0;
    const std::uint8_t* e = v + 8;
    for (std::uint64_t k = 0; k < count; ++k, e += 18) {
        std::uint16_t tag = be16(e);
        const std::uint8_t* ul = e + 2;
        if (tag < 0x8000 || ul[8] != 0x04 || ul[9] != 0x01 || ul[10] != 0x06 || ul[11] != 0x02 || ul[12] != 0x01 ||
            ul[14] || ul[15])
            continue;
        // A slot that has been found is not filled again, so a later entry for the same item does
        // not replace its tag.
        for (int i = 0; i < kMxfDynamicItems; ++i)
            if (ul[13] == mxfDynamicUlByte(i) && !l->dyn.found[i]) {
                l->dyn.tag[i] = tag;
                l->dyn.found[i] = 1;
                break;
            }
    }
    // A second pass is needed because the dynamic tags must all be known before a reference tag
    // can be compared with them, whatever the order of the entries.
    e = v + 8;
    for (std::uint64_t k = 0; k < count; ++k, e += 18) {
        std::uint16_t tag = be16(e);
        const std::uint8_t* ul = e + 2;
        std::int32_t refClass = 0;
        if (ul[8] == 0x06 && ul[9] == 0x01 && ul[10] == 0x01 && ul[11] == 0x04)
            refClass = ul[12] == 0x02 ? 1 : ul[12] == 0x05 ? 2 : ul[12] == 0x06 ? 3 : 0;
        const bool uid = std::memcmp(ul + 8, kUidUl, 8) == 0;
        if (!refClass && !uid) continue;
        bool dynamicTag = false;
        for (int i = 0; i < kMxfDynamicItems; ++i)
            if (l->dyn.found[i] && l->dyn.tag[i] == tag) dynamicTag = true;
        // The same tag number is claimed by a dynamic item as well. The dynamic meaning wins, the
        // entry is skipped and the caller gets a warning.
        if (dynamicTag) {
            code = MEHF_W_REFERENCE;
            continue;
        }
        if (refClass && l->refTagCount < kMxfMaxRefTags)
            l->refTags[l->refTagCount++] = {tag, static_cast<std::uint8_t>(refClass)};
        if (uid && l->uidTagCount < kMxfMaxUidTags) l->uidTags[l->uidTagCount++] = tag;
    }
    return code;
}

// Returns the number of bytes taken up by complete KLVs, or -2 with an error in `code`. A result
// that is not negative can still come with a warning code. The primer must be first, because its
// tags decide what scanItems looks for in the later sets.
std::int64_t mxfMakeSetList(const std::uint8_t* area, std::size_t len, MxfSetList* l, std::int32_t* code) {
    *code = 0;
    l->setCount = l->refCount = l->refTagCount = l->uidTagCount = l->stackCount = 0;
    if (!area || len < 16 || !mxfKeyMatch(area, kPrimerKey)) {
        MEHF_ERR(area && len >= 4 ? mxfBe(area, 4) : 0, area && len >= 16 ? mxfBe(area + 12, 4) : 0, 0);
        *code = MEHF_E_PRIMER;
        return -2;
    }
    std::size_t pos = 0;
    while (pos < len) {
        std::uint32_t ber = 0;
        std::uint64_t vlen = 0;
        // Too short for a key and one BER byte: the list ends here without an error, as it does
        // for a value that runs past the area. A BER length that cannot be decoded refuses the
        // whole list.
        if (len - pos < 17) break;
        if (mxfBerDecode(area + pos + 16, len - pos - 16, &ber, &vlen) != 0) {
            MEHF_ERR(pos, 0, 0);
            *code = MEHF_E_LENGTH;
            return -2;
        }
        if (vlen > len - pos - 16 - ber) break;
        if (l->setCount >= kMxfMaxSets) {
            MEHF_ERR(l->setCount, pos, 0);
            *code = MEHF_E_OTHER;
            return -2;
        }
        MxfSetRec& s = l->sets[l->setCount];
        s = MxfSetRec{};
        s.order = l->setCount;
        s.klv = area + pos;
        s.klvSize = static_cast<std::uint32_t>(16 + ber + vlen);
        s.value = area + pos + 16 + ber;
        s.valueLen = static_cast<std::uint32_t>(vlen);
        std::uint8_t refFlag = 0;
        s.kind = s.role = mxfSetListKind(s.klv, &refFlag);
        s.firstRef = static_cast<std::uint16_t>(l->refCount);
        // A set with an empty value does not take the reference flag from the key table, so it is
        // not scanned.
        if (vlen > 0) {
            s.inKeyTable = s.kind != MXF_KIND_UNKNOWN;
            s.refFlag = refFlag;
        }
        if (l->setCount == 0) {
            std::int32_t pc = mxfReadPrimerTags(s.value, s.valueLen, l);
            if (pc == MEHF_E_PRIMER) {
                *code = pc;
                return -2;
            }
            if (pc != 0) *code = pc;
        }
        ++l->setCount;
        if (s.refFlag && !scanItems(*l, s)) {
            // More references than the list has room for: the list is refused.
            MEHF_ERR(s.kind, l->refCount, 0);
            *code = MEHF_E_OTHER;
            return -2;
        }
        pos += s.klvSize;
    }
    // The primer key matched, yet its KLV was not complete within the area. The 16 bytes logged
    // here are covered by the length check at the top.
    if (l->setCount == 0) {
        metaErrorLog("non item ?", mehfV(mxfBe(area, 4)), mehfV(mxfBe(area + 4, 4)), 0, kMehfModule, __LINE__);
        metaErrorLog(" -- ", mehfV(mxfBe(area + 8, 4)), mehfV(mxfBe(area + 12, 4)), 0, kMehfModule, __LINE__);
        *code = MEHF_E_LENGTH;
        return -2;
    }
    // Must come before the walk, which follows the resolved targets.
    resolve(*l, code);
    RoleWalk roles;
    std::int32_t w = mxfWalkSets(l, MXF_KIND_PREFACE, roles);
    if (w != 0) {
        // Result 1 means there is no Preface and has not been logged yet; the walk logs its other
        // failures itself.
        if (w == 1) MEHF_ERR(MXF_KIND_PREFACE, 0, 0);
        *code = MEHF_E_OTHER;
        return -2;
    }
    return static_cast<std::int64_t>(pos);
}

// Visits the sets depth first from the first set of `rootKind`, using a stack inside the list
// instead of recursion. Returns 0 when done, 1 without a root, and -2 when a set is reached twice
// or the stack is full.
std::int32_t mxfWalkSets(MxfSetList* l, std::int32_t rootKind, MxfWalkVisitor& visitor) {
    std::int32_t root = -1;
    for (int i = 0; i < l->setCount && root < 0; ++i)
        if (l->sets[i].kind == rootKind) root = i;
    if (root < 0) return 1;
    std::int32_t result = 0;
    l->stackCount = 0;
    l->stack[l->stackCount++] = {root, 0};
    l->sets[root].visited = 1;
    // When enter() returns false, the child position is moved to the end, so the children are
    // skipped but leave() is still called.
    if (!visitor.enter(*l, root)) l->stack[0].child = l->sets[root].refCount;
    while (l->stackCount > 0) {
        MxfStackEntry& top = l->stack[l->stackCount - 1];
        MxfSetRec& s = l->sets[top.set];
        if (top.child >= s.refCount) {
            visitor.leave(*l, top.set);
            --l->stackCount;
            continue;
        }
        std::int32_t child = l->refs[s.firstRef + top.child].target;
        // Advanced before the child is pushed, so the parent goes on with its next reference when
        // the child is finished.
        ++top.child;
        // The mark stays after a set has been left, so this refuses a set shared by two parents as
        // well as a loop.
        if (l->sets[child].visited) {
            MEHF_ERR(child, l->sets[child].kind, 0);
            result = -2;
            break;
        }
        if (l->stackCount >= kMxfMaxStack) {
            MEHF_ERR(l->stackCount, child, 0);
            result = -2;
            break;
        }
        l->sets[child].visited = 1;
        l->stack[l->stackCount++] = {child, 0};
        if (!visitor.enter(*l, child)) l->stack[l->stackCount - 1].child = l->sets[child].refCount;
    }
    // Cleared after a failed walk too; marks left behind would make the next walk stop at once.
    // After a failure, leave() is not called for the sets still on the stack.
    for (int i = 0; i < l->setCount; ++i) l->sets[i].visited = 0;
    l->stackCount = 0;
    return result;
}

// Finds an item by role and id among the sets reachable from the Preface. `occurrence` counts from
// 0, and the result points at the item's tag, as in findItem.
const std::uint8_t* mxfGetSetItem(std::int32_t role, std::int32_t itemId, std::int32_t occurrence,
                                  MxfSetList* l) {
    const std::int32_t idx = mxfItemIndex(itemId);
    std::uint16_t tag = idx >= 0 ? mxfItemTable()[idx].tag : 0;
    // Dynamic items have no fixed tag, so the one taken from the primer replaces the table's.
    if (idx >= 0 && itemId >= MXF_ITEM_FIRST_DYNAMIC && itemId < MXF_ITEM_FIRST_DYNAMIC + kMxfDynamicItems)
        tag = l->dyn.tag[itemId - MXF_ITEM_FIRST_DYNAMIC];
    if (tag == 0) {
        MEHF_ERR(itemId, role, 0);
        return nullptr;
    }
    struct Finder : MxfWalkVisitor {
        std::int32_t role, left;
        std::uint16_t tag;
        const std::uint8_t* found = nullptr;
        bool enter(MxfSetList& list, std::int32_t i) override {
            const MxfSetRec& s = list.sets[i];
            if (!found && s.role == role)
                if (const std::uint8_t* p = findItem(s, tag, nullptr)) {
                    // With occurrence 1, the first match lowers `left` to 0 and the second one is
                    // kept. Sets of the right role that lack the item are not counted.
                    if (left == 0) found = p;
                    --left;
                }
            return true;
        }
        void leave(MxfSetList&, std::int32_t) override {}
    } finder;
    finder.role = role;
    finder.left = occurrence;
    finder.tag = tag;
    std::int32_t r = mxfWalkSets(l, MXF_KIND_PREFACE, finder);
    // A walk that fails gives null even if the item had been found before the failure.
    if (r != 0) {
        if (r == 1) MEHF_ERR(MXF_KIND_PREFACE, 0, 0);
        return nullptr;
    }
    return finder.found;
}
