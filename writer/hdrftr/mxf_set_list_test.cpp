/*
 * Checks the set list build, the role walk and the item lookup against small header metadata areas
 * made in memory. A Tree holds one well-formed area as editable sets; a test changes it, turns it
 * into bytes and passes them to build(), which keeps the covered length, the code and the list
 * together. The expected indexes, counts and roles follow from the order in which Tree writes its
 * sets and from their UID links, so a change to Tree changes the numbers in the tests.
 */
#include "writer/hdrftr/mxf_set_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "writer/hdrftr/mehf_test_support.h"
#include "writer/hdrftr/mxf_klv.h"
#include "testing/klvkit/klvkit/klvkit.h"
#include "writer/metalib/meta_test_support.h"

namespace {

using namespace klvkit;

const Key kPictureDd = key({0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00});

// Preface -> ContentStorage -> MaterialPackage -> Track -> Sequence -> SourceClip, and a Source
// Package whose descriptor is an MPEG-2 descriptor.
struct Tree {
    std::vector<PrimerEntry> primer = structuralPrimer();
    LocalSet preface{setKey(0x2F)}, storage{setKey(0x18)}, mp{setKey(0x36)}, track{setKey(0x3B)},
        sequence{setKey(0x0F)}, clip{setKey(0x11)}, sp{setKey(0x37)}, mpeg{setKey(0x51)};
    // Appended after the fixed sets, so indexes 0 to 8 stay the same whatever a test adds.
    std::vector<Bytes> extra;
    // The UIDs link 1 to 2, 2 to 3 and 7, then 3 to 4 to 5 to 6, and 7 to 8. Each fixed set's
    // index in the list equals its UID, because the primer takes index 0.
    Tree() {
        preface.instanceUid(uid(1)).ref(0x3B03, uid(2));
        storage.instanceUid(uid(2)).refs(0x1901, {uid(3), uid(7)});
        mp.instanceUid(uid(3)).refs(0x4403, {uid(4)});
        track.instanceUid(uid(4)).ref(0x4803, uid(5));
        sequence.instanceUid(uid(5)).add(0x0201, toBytes(kPictureDd)).refs(0x1001, {uid(6)});
        clip.instanceUid(uid(6)).add(0x0201, toBytes(kPictureDd));
        sp.instanceUid(uid(7)).ref(0x4701, uid(8));
        // The lookup of item 217 finds this dynamic tag only once a primer entry ties 0x8012 to
        // that item.
        mpeg.instanceUid(uid(8)).add(0x8012, Bytes{0x00, 0x0C});
    }
    // Serialises the current state, so edits to the sets have to come before the call.
    Bytes bytes() const {
        Bytes out = cat({klvkit::primer(primer), preface.bytes(), storage.bytes(), mp.bytes(), track.bytes(),
                         sequence.bytes(), clip.bytes(), sp.bytes(), mpeg.bytes()});
        for (const Bytes& e : extra) out.insert(out.end(), e.begin(), e.end());
        return out;
    }
};

struct Built {
    std::int64_t covered;
    std::int32_t code;
    std::unique_ptr<MxfSetList> list;
};

Built build(const Bytes& area) {
    Built b{0, 0, std::make_unique<MxfSetList>()};
    b.covered = mxfMakeSetList(area.data(), area.size(), b.list.get(), &b.code);
    return b;
}

TEST(MxfSetList, ResolvesReferencesAndGivesRoles) {
    mehftest::Diagnostics diag;
    Tree t;
    Bytes area = t.bytes();
    Built b = build(area);
    ASSERT_EQ(b.covered, static_cast<std::int64_t>(area.size()));
    EXPECT_EQ(b.code, 0);
    // The primer counts as a set too: 1 + 8 = 9.
    ASSERT_EQ(b.list->setCount, 9);
    // Storage has two references; preface, material package, track, sequence and source package
    // have one each: 2 + 5 = 7.
    EXPECT_EQ(b.list->refCount, 7);
    const MxfSetRec& track = b.list->sets[4];
    EXPECT_EQ(track.kind, MXF_KIND_TRACK);
    EXPECT_EQ(track.role, 15);  // material package picture track
    EXPECT_EQ(b.list->sets[5].role, 24);
    EXPECT_EQ(b.list->sets[6].role, 34);
    EXPECT_EQ(b.list->refs[track.firstRef].target, 5);
    // The walk that gives the roles must leave no marks behind, since a walk reports a set met
    // twice as an error.
    for (int i = 0; i < b.list->setCount; ++i) EXPECT_EQ(b.list->sets[i].visited, 0);
    const std::uint8_t* dd = mxfGetSetItem(24, 145, 0, b.list.get());
    ASSERT_NE(dd, nullptr);
    // The result points at the item's tag, not at its value, so the first two bytes are 02 01.
    EXPECT_EQ(dd[0], 0x02);
    EXPECT_EQ(dd[1], 0x01);
    EXPECT_EQ(mxfGetSetItem(24, 145, 1, b.list.get()), nullptr);
    EXPECT_EQ(mxfGetSetItem(24, 999, 0, b.list.get()), nullptr);
}

TEST(MxfSetList, PrimerTagOfMaxGopReplacesItsDefault) {
    mehftest::Diagnostics diag;
    Tree t;
    Bytes plain = t.bytes();
    EXPECT_EQ(mxfGetSetItem(42, 217, 0, build(plain).list.get()), nullptr);  // default 80 06
    t.primer.push_back({0x8012, dynamicMpegUl(0x08)});
    Bytes area = t.bytes();
    Built b = build(area);
    // Entry 6 belongs to item 217: the templates pair tag 0x8000 + i with item 211 + i, so i = 6
    // has the default 0x8006.
    EXPECT_EQ(b.list->dyn.tag[6], 0x8012);
    const std::uint8_t* maxGop = mxfGetSetItem(42, 217, 0, b.list.get());
    ASSERT_NE(maxGop, nullptr);
    EXPECT_EQ(maxGop[1], 0x12);
}

TEST(MxfSetList, RefusedAndWarnedLists) {
    mehftest::Diagnostics diag;
    struct Case {
        const char* what;
        std::function<void(Tree&)> edit;
        std::int64_t covered;  // -2 or >= 0
        std::int32_t code;
    };
    // A row with covered 0 is a warning: the list is still built and the loop asks for a length
    // above 0.
    const Case cases[] = {
        {"dangling reference", [](Tree& t) { t.mp.refs(0x4403, {uid(4), uid(99)}); }, 0, MEHF_W_REFERENCE},
        {"static track", [](Tree& t) { t.extra.push_back(LocalSet(setKey(0x3A)).instanceUid(uid(9)).bytes());
                                       t.mp.refs(0x4403, {uid(4), uid(9)}); },
         0, MEHF_W_REFERENCE},
        {"sequence met twice", [](Tree& t) {
             // Track 10 refers to sequence 5, which track 4 refers to as well, so the walk reaches
             // it twice.
             t.extra.push_back(LocalSet(setKey(0x3B)).instanceUid(uid(10)).ref(0x4803, uid(5)).bytes());
             t.mp.refs(0x4403, {uid(4), uid(10)}); },
         -2, MEHF_E_OTHER},
        {"reference loop", [](Tree& t) { t.clip.refs(0x1001, {uid(5)}); t.primer.push_back({0x1001, strongRefUl(6, 9)}); },
         -2, MEHF_E_OTHER},
        {"no preface", [](Tree& t) { t.preface = LocalSet(setKey(0x30)); }, -2, MEHF_E_OTHER},
        {"primer of 20-byte entries", [](Tree& t) { t.primer.clear(); }, -2, MEHF_E_PRIMER},
        {"duplicated dynamic tag", [](Tree& t) { t.primer.push_back({0x8012, dynamicMpegUl(0x08)});
                                                 t.primer.push_back({0x8012, instanceUidUl()}); },
         0, MEHF_W_REFERENCE},
    };
    for (const Case& c : cases) {
        Tree t;
        c.edit(t);
        Bytes area = t.bytes();
        // The area is replaced here because a Tree always writes the normal primer, whose entries
        // are 18 bytes: a 2-byte tag and a 16-byte label.
        if (std::string(c.what) == "primer of 20-byte entries") area = cat({klvkit::primer({}, 20), t.preface.bytes()});
        Built b = build(area);
        if (c.covered == -2) EXPECT_EQ(b.covered, -2) << c.what;
        else EXPECT_GT(b.covered, 0) << c.what;
        EXPECT_EQ(b.code, c.code) << c.what;
    }
    Tree t;
    Bytes notPrimer = t.preface.bytes();
    EXPECT_EQ(build(notPrimer).code, MEHF_E_PRIMER);
}

std::vector<Uid> uids(std::uint32_t from, std::uint32_t n) {
    std::vector<Uid> out;
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(uid(from + i));
    return out;
}

TEST(MxfSetList, RoomsAreKept) {
    mehftest::Diagnostics diag;
    {  // 250 components in one sequence: the first 200 are kept
        Tree t;
        t.sequence = LocalSet(setKey(0x0F));
        // Only the room of one set is exceeded: the list has 9 + 250 = 259 sets and 6 + 200 = 206
        // references. The surplus is dropped with a logged error and the build succeeds.
        t.sequence.instanceUid(uid(5)).refs(0x1001, uids(1000, 250));
        for (std::uint32_t i = 0; i < 250; ++i) t.extra.push_back(LocalSet(setKey(0x11)).instanceUid(uid(1000 + i)).bytes());
        Bytes area = t.bytes();
        Built b = build(area);
        EXPECT_GT(b.covered, 0);
        EXPECT_EQ(b.list->sets[5].refCount, 200);
        EXPECT_FALSE(diag.errors().empty());
    }
    {  // three sets of 200 references each overflow the list's 400
        // With the Tree's own 7 references this asks for 7 + 3 * 200 = 607. Unlike the limit of
        // one set, this one refuses the whole build.
        Tree t;
        for (std::uint32_t s = 0; s < 3; ++s)
            t.extra.push_back(LocalSet(setKey(0x0F)).instanceUid(uid(500 + s)).refs(0x1001, uids(2000, 200)).bytes());
        Bytes area = t.bytes();
        Built b = build(area);
        EXPECT_EQ(b.covered, -2);
        EXPECT_EQ(b.code, MEHF_E_OTHER);
        EXPECT_LE(b.list->refCount, kMxfMaxRefs);
    }
    {  // a 401st KLV
        Tree t;
        // Fill KLVs take room in the list as well: 9 + 400 = 409.
        for (int i = 0; i < 400; ++i) t.extra.push_back(fill(20));
        EXPECT_EQ(build(t.bytes()).covered, -2);
    }
    {  // a KLV that does not fit ends the split
        Tree t;
        // The length field announces 1000 bytes but 10 follow, so the covered length stops before
        // this key.
        Bytes area = cat({t.bytes(), toBytes(fillKey()), ber(1000, 4), Bytes(10, 0)});
        Built b = build(area);
        EXPECT_EQ(b.covered, static_cast<std::int64_t>(t.bytes().size()));
    }
}

}  // namespace
