/*
 * Checks that a metadata factory turns encoded header sets into a linked object model, and that
 * damaged input gives findings with the right id and stream position. Tests mostly take the sample
 * clip from avcClip(), alter one set through setWithId(), run the clip through a fresh factory and
 * inspect the root and the recorded findings. build() holds the usual wiring of handler and
 * locator; tests that need a different wiring set up the factory themselves. The last test uses no
 * factory and checks that the dictionary tables hold unique entries.
 */
#include "truv/MetadataFactory.h"

#include <gtest/gtest.h>
#include <set>
#include "platform/truv/src/model/test_header_builder.h"
#include "truv/kit_message_ids.h"

namespace truv {
namespace {

using namespace truv::testing;
using P = PropertyId;

// Stands in for the reader's own position. It has namespace scope because handlers keep its
// address, and its fixed position of -7 shows up in a finding when the factory has not put its own
// locator in place.
FixedLocator readerLocator;

// The factory dies on return, so each model checked through this helper has already outlived its
// factory. The result is null when the root is missing or is not a Preface.
std::shared_ptr<Preface> build(HeaderBuilder& b, RecordingErrorHandler& handler) {
    auto factory = createTRUVDefaultMetadataFactory();
    factory->setErrorHandler(&handler);
    factory->setReaderLocator(&readerLocator);
    // The handler starts out on the reader's locator, as it would during a read, so the check
    // below can tell whether the factory restored it after pointing the handler at a set.
    handler.setLocator(readerLocator);
    auto preface = std::dynamic_pointer_cast<Preface>(b.feed(*factory));
    EXPECT_EQ(handler.locator(), &readerLocator);  // handed back after every finding
    return preface;
}

// Returns a reference into the builder's vector, so finish using it before calling add(), which
// may reallocate. The first match wins if two sets share an id.
SetSpec& setWithId(HeaderBuilder& b, std::uint8_t id) {
    for (auto& s : b.sets())
        if (s.id == id) return s;
    throw std::logic_error("no such set");
}

// Walks the linked model from the root down to the leaves, so a failure shows at which level
// linking or decoding broke.
TEST(MetadataFactory, LinksAWellFormedClipWithoutFindings) {
    auto b = avcClip();
    RecordingErrorHandler handler;
    auto preface = build(b, handler);
    ASSERT_TRUE(preface);
    EXPECT_TRUE(handler.findings.empty());
    EXPECT_EQ(preface->getVersion(), 0x0103);
    EXPECT_EQ(preface->getStartStreamPosition(), 1000);
    EXPECT_TRUE(preface->hasEndStreamPosition());

    auto storage = preface->getContentStorage();
    ASSERT_TRUE(storage);
    // Packages come back in the order of the reference batch {4, 20}: the material package first,
    // then the source package.
    ASSERT_EQ(storage->getPackagesCount(), 2u);
    auto material = std::dynamic_pointer_cast<MaterialPackage>(storage->getPackage(0));
    auto source = std::dynamic_pointer_cast<SourcePackage>(storage->getPackage(1));
    ASSERT_TRUE(material && source);
    // Guards against an object that passes for both package kinds.
    EXPECT_FALSE(std::dynamic_pointer_cast<SourcePackage>(storage->getPackage(0)));

    auto track = std::dynamic_pointer_cast<TimelineTrack>(material->getTrack(0));
    ASSERT_TRUE(track);
    EXPECT_EQ(track->getEditRate().numerator, 25);
    auto sequence = std::dynamic_pointer_cast<Sequence>(track->getSegment());
    ASSERT_TRUE(sequence);
    auto tc = std::dynamic_pointer_cast<TimecodeComponent>(sequence->getStructuralComponent(0));
    ASSERT_TRUE(tc);
    // 10:00:00:00 at 25 frames per second is 10 * 3600 * 25 = 900000 frames.
    EXPECT_EQ(tc->getStartTimecode(), 900000);

    auto multiple = std::dynamic_pointer_cast<MultipleDescriptor>(source->getDescriptor());
    ASSERT_TRUE(multiple);
    auto cdci = std::dynamic_pointer_cast<CDCIPictureDescriptor>(multiple->getFileDescriptor(0));
    ASSERT_TRUE(cdci);
    // The descriptor must also be reachable through its base class, but not as a sibling picture
    // type.
    EXPECT_TRUE(std::dynamic_pointer_cast<PictureDescriptor>(cdci));
    EXPECT_FALSE(std::dynamic_pointer_cast<MPEGVideoDescriptor>(cdci));
    EXPECT_EQ(cdci->getVideoLineMap(), (std::vector<std::int32_t>{21, 584}));
    auto avc = std::dynamic_pointer_cast<AVCVideoSubDescriptor>(cdci->getSubDescriptor(0));
    ASSERT_TRUE(avc);
    EXPECT_EQ(avc->getProfile(), 122);
    // The clip leaves this property out: the has-method tells absence apart, while the getter
    // falls back to zero.
    EXPECT_FALSE(cdci->hasActiveWidth());
    EXPECT_EQ(cdci->getActiveWidth(), 0u);
}

// UTF-16 text reaches wide strings as code points.
TEST(MetadataFactory, Utf16TextGivesCodePoints) {
    // The units are raw big-endian bytes, so they bypass the utf16() helper, which can only
    // produce ASCII.
    struct Case {
        Bytes units;
        std::wstring text;
    };
    // A valid pair such as d83d de00 combines to 0x10000 + (0x3d << 10) + 0x200 = U+1F600. A
    // surrogate without its partner becomes one U+FFFD, and the unit after it is still decoded on
    // its own.
    const Case cases[] = {
        {{0x00, 0x41, 0x00, 0xe9}, L"A\u00e9"},
        {{0xd8, 0x3d, 0xde, 0x00, 0x00, 0x21}, L"\U0001F600!"},       // a surrogate pair
        {{0xd8, 0x3d, 0x00, 0x41}, L"\ufffdA"},                       // high surrogate alone
        {{0x00, 0x41, 0xde, 0x00}, L"A\ufffd"},                       // low surrogate alone
        {{0xde, 0x00, 0xd8, 0x3d}, L"\ufffd\ufffd"},                 // reversed pair
        {{0x00, 0x41, 0x00, 0x00, 0x00, 0x42}, L"A"},                 // ends at a zero unit
    };
    for (const auto& c : cases) {
        auto b = avcClip();
        // Swaps the value in place, so the item keeps its position in the set and its length is
        // worked out anew by feed().
        for (auto& set : b.sets())
            if (set.cls == ClassId::Identification)
                for (auto& [id, value] : set.properties)
                    if (id == P::CompanyName) value = c.units;
        RecordingErrorHandler handler;
        auto preface = build(b, handler);
        ASSERT_TRUE(preface);
        ASSERT_GT(preface->getIdentificationsCount(), 0u);
        EXPECT_EQ(preface->getIdentification(0)->getCompanyName(), c.text);
    }
}

TEST(MetadataFactory, ModelOutlivesFactoryAndKeepsDarkData) {
    auto b = avcClip();
    const KLVKey darkLabel = keyFromString("06.0e.2b.34.01.01.01.0e.0e.77.01.02.03.04.05.06");
    // The label is not from the dictionary, so the builder writes it with a dynamic tag that the
    // primer maps back to the label.
    setWithId(b, 1).dark.push_back({darkLabel, {1, 2, 3}});
    std::shared_ptr<Preface> preface;
    {
        auto factory = createTRUVDefaultMetadataFactory();
        // feed() has freed its encoded buffers by the time it returns, so the dark bytes read
        // below must be the model's own copy.
        preface = std::dynamic_pointer_cast<Preface>(b.feed(*factory));
    }
    ASSERT_TRUE(preface);
    EXPECT_TRUE(preface->hasDarkProperty(darkLabel));
    EXPECT_EQ(preface->getDarkProperty(darkLabel), (Bytes{1, 2, 3}));
    KLVKey otherVersion = darkLabel;
    // Byte 7 is the version byte of the label. Changing it from 0x0e to 0x01 still finds the
    // property, whereas a change in byte 15 makes it a different label.
    otherVersion.bytes[7] = 0x01;
    EXPECT_EQ(preface->getDarkProperty(otherVersion), (Bytes{1, 2, 3}));
    otherVersion.bytes[15] = 0x07;
    EXPECT_FALSE(preface->hasDarkProperty(otherVersion));
    auto storage = preface->getContentStorage();
    preface.reset();
    ASSERT_TRUE(storage);  // a part keeps the whole model alive
    EXPECT_EQ(storage->getPackagesCount(), 2u);
}

// One way to spoil the sample clip, with the first finding it should cause.
struct DamageCase {
    const char* name;
    void (*damage)(HeaderBuilder&);
    util::uuid expected;
    std::size_t setIndex;  // whose position the finding carries
};

// The functions below address properties by index, so they depend on the order in which avcClip()
// lists them. Here index 1 is Version, which gets three bytes in place of two.
void badVersionLength(HeaderBuilder& b) { setWithId(b, 1).properties[1].second = be(1, 3); }
// No set in the clip has id 66.
void danglingReference(HeaderBuilder& b) { setWithId(b, 3).properties[0].second = refs({4, 20, 66}); }
// Points the content storage reference at the Identification set, which exists but has the wrong
// type.
void wrongTarget(HeaderBuilder& b) { setWithId(b, 1).properties[3].second = uid(2); }
// Sequence 6 lists itself after its timecode component 11.
void referenceLoop(HeaderBuilder& b) { setWithId(b, 6).properties[2].second = refs({11, 6}); }
// An id of 0 makes the builder omit the InstanceUID item.
void missingInstanceUID(HeaderBuilder& b) { setWithId(b, 2).id = 0; }
void duplicateInstanceUID(HeaderBuilder& b) { setWithId(b, 25).id = 24; }
void badBatchCount(HeaderBuilder& b) {
    auto& v = setWithId(b, 3).properties[0].second;
    // Byte 3 is the low byte of the big-endian count. The item size stays 16, so the header claims
    // 9 * 16 = 144 bytes while 32 follow.
    v[3] = 9;  // count 9, two items
}
void doubleReference(HeaderBuilder& b) { setWithId(b, 3).properties[0].second = refs({4, 20, 4}); }

// The last column is the place of the set in avcClip(), not its id: set 25 is the eighteenth one
// added, hence 17. For a duplicate UID the finding belongs to the later of the two sets.
const DamageCase kDamageCases[] = {
    {"bad length", badVersionLength, E_MXFMETADATA_ITEM_VALUE, 0},
    {"dangling reference", danglingReference, E_MXFMETADATA_RESOLVED_REFERENCE, 2},
    {"wrong target type", wrongTarget, E_MXFMETADATA_ITEM_VALUE, 0},
    {"reference loop", referenceLoop, E_MXFMETADATA_UNIQUE_REFERENCE, 5},
    {"missing instance UID", missingInstanceUID, E_MXFMETADATA_ITEM_REQUIRED, 1},
    {"duplicate instance UID", duplicateInstanceUID, E_MXFMETADATA_UNIQUE_INSTANCE, 17},
    {"batch count against length", badBatchCount, E_MXFMETADATA_ITEM_VALUE, 2},
    {"set referenced twice", doubleReference, E_MXFMETADATA_UNIQUE_REFERENCE, 2},
};

TEST(MetadataFactory, DamagedSetsGiveFindingsAtTheSet) {
    for (const auto& c : kDamageCases) {
        SCOPED_TRACE(c.name);
        auto b = avcClip();
        c.damage(b);
        RecordingErrorHandler handler;
        auto preface = build(b, handler);
        ASSERT_TRUE(preface);
        ASSERT_FALSE(handler.findings.empty());
        // Only the first finding is compared, because one damage can cause others: without its
        // UID, set 2 also leaves the Preface's reference to it unresolved.
        EXPECT_EQ(handler.findings[0].id, c.expected) << handler.findings[0].text;
        // The position is computed from the damaged builder, so it follows the sizes that were
        // really fed.
        EXPECT_EQ(handler.findings[0].position, b.positionOf(c.setIndex)) << handler.findings[0].text;
    }
}

TEST(MetadataFactory, DamageLeavesAUsableModel) {
    auto b = avcClip();
    wrongTarget(b);
    RecordingErrorHandler handler;
    auto preface = build(b, handler);
    // A reference to the wrong type is dropped, so the property reads as absent.
    EXPECT_FALSE(preface->hasContentStorage());

    auto loop = avcClip();
    referenceLoop(loop);
    preface = build(loop, handler);
    auto material = std::dynamic_pointer_cast<MaterialPackage>(preface->getContentStorage()->getPackage(0));
    auto sequence = std::dynamic_pointer_cast<Sequence>(material->getTrack(0)->getSegment());
    // The sequence's reference to itself is cut, so walking it ends.
    ASSERT_TRUE(sequence);
    // Of the two references {11, 6} just the one to the timecode component is left.
    ASSERT_EQ(sequence->getStructuralComponentsCount(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<TimecodeComponent>(sequence->getStructuralComponent(0)));
}

TEST(MetadataFactory, TruncatedItemsAndUnknownTagsAreReported) {
    auto factory = createTRUVDefaultMetadataFactory();
    RecordingErrorHandler handler;
    factory->setErrorHandler(&handler);
    factory->setReaderLocator(&readerLocator);
    // The primer knows a single tag, so 0x1234 below cannot be resolved to a label.
    Primer primer{{0x3c0a, propertyDef(P::InstanceUID).label}};
    factory->startHeaderMetadata(primer);
    // Builds the set by hand because the builder cannot write broken items. Each item is a
    // two-byte tag, a two-byte length and the value.
    Bytes value = cat(cat(be(0x3c0a, 2), be(16, 2)), uid(1));
    value = cat(value, cat(be(0x1234, 2), be(1, 2)));
    value.push_back(0);
    value = cat(value, cat(be(0x3b05, 2), be(200, 2)));  // runs past the end
    KLVPacket p;
    p.key = setDef(ClassId::Preface).key;
    p.value = value.data();
    p.length = value.size();
    p.position = 77;
    factory->createSet(p);
    auto root = factory->endHeaderMetadata();
    ASSERT_TRUE(root);
    // Tag 0x3b05 is missing from the primer too, yet its overrun must give one value finding and
    // no second tag finding. The root is returned in spite of both.
    ASSERT_EQ(handler.findings.size(), 2u);
    EXPECT_EQ(handler.findings[0].id, E_MXF_ITEM_TAG);
    EXPECT_EQ(handler.findings[1].id, E_MXFMETADATA_ITEM_VALUE);
    EXPECT_EQ(handler.findings[1].position, 77);
}

TEST(MetadataFactory, UnknownSetsStayAsDarkSets) {
    auto b = avcClip();
    const KLVKey darkKey = keyFromString("06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.7e.00");
    const KLVKey darkLabel = keyFromString("06.0e.2b.34.01.01.01.0e.0e.77.01.02.03.04.05.07");
    // Hangs the unknown set on the picture descriptor, so that it is reached through a reference.
    // The statement ends before add() can move the sets.
    setWithId(b, 22).properties.push_back({P::Locators, refs({90})});
    // The explicit key replaces the class lookup, which is why ClassId::Unknown can be used here.
    b.add({ClassId::Unknown, 90, {}, {{darkLabel, {7}}}, darkKey});
    RecordingErrorHandler handler;
    auto preface = build(b, handler);
    EXPECT_TRUE(handler.findings.empty());
    auto source = std::dynamic_pointer_cast<SourcePackage>(preface->getContentStorage()->getPackage(1));
    auto multiple = std::dynamic_pointer_cast<MultipleDescriptor>(source->getDescriptor());
    auto picture = std::dynamic_pointer_cast<PictureDescriptor>(multiple->getFileDescriptor(0));
    const auto locators = picture->getLocators();
    ASSERT_EQ(locators.size(), 1u);
    EXPECT_EQ(locators[0]->getSetKey(), darkKey);
    // The set is held as a plain metadata object that still gives its key and dark items, but it
    // must not pose as a known descriptor type.
    EXPECT_FALSE(std::dynamic_pointer_cast<GenericDescriptor>(locators[0]));
    EXPECT_EQ(locators[0]->getDarkProperty(darkLabel), (Bytes{7}));
}

TEST(MetadataFactory, WithoutReaderLocatorTheHandlersLocatorStays) {
    auto b = avcClip();
    danglingReference(b);
    RecordingErrorHandler handler;
    handler.setLocator(readerLocator);
    auto factory = createTRUVDefaultMetadataFactory();
    // No setReaderLocator() call here: the factory then has no locator to hand back and must leave
    // the handler's own in place, so the finding carries -7 and not the set's position.
    factory->setErrorHandler(&handler);
    b.feed(*factory);
    ASSERT_EQ(handler.findings.size(), 1u);
    EXPECT_EQ(handler.findings[0].position, -7);
}

TEST(MetadataFactory, NoPrefaceGivesNoRoot) {
    HeaderBuilder b;
    // A content storage alone is a valid set, but nothing in the header can serve as the root.
    b.add({ClassId::ContentStorage, 3, {}});
    RecordingErrorHandler handler;
    auto factory = createTRUVDefaultMetadataFactory();
    factory->setErrorHandler(&handler);
    EXPECT_FALSE(b.feed(*factory));
    ASSERT_EQ(handler.findings.size(), 1u);
    EXPECT_EQ(handler.findings[0].id, E_MXFMETADATA_ROOT_OBJECT);
}

TEST(Dictionary, HasNoDuplicateLabelsTagsOrKeys) {
    std::size_t n = 0;
    // The call also stores the number of entries in n, which is used again for the set table
    // further down.
    const auto* props = allProperties(n);
    std::set<KLVKey> labels;
    std::set<std::uint16_t> tags;
    for (std::size_t i = 0; i < n; ++i) {
        KLVKey l = props[i].label;
        // Clears the version byte, so that two labels differing only there count as duplicates, in
        // line with lookups that ignore the version.
        l.bytes[7] = 0;
        EXPECT_TRUE(labels.insert(l).second) << props[i].name;
        // Zero means that the property has no static tag, so it may occur many times.
        if (props[i].localTag) {
            EXPECT_TRUE(tags.insert(props[i].localTag).second) << props[i].name;
        }
        // Compares addresses: the lookup must return this very table entry, not an equal one.
        EXPECT_EQ(findProperty(props[i].label), &props[i]);
    }
    const auto* sets = allSets(n);
    std::set<KLVKey> keys;
    for (std::size_t i = 0; i < n; ++i) {
        KLVKey k = sets[i].key;
        // Byte 5 is cleared as well as the version byte, so keys that differ in these two bytes
        // alone also clash.
        k.bytes[5] = k.bytes[7] = 0;
        EXPECT_TRUE(keys.insert(k).second) << sets[i].name;
    }
}

}  // namespace
}  // namespace truv
