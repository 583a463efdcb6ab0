/*
 * Exercises label classification, the NRT version check, the two searches, the locators and the
 * wide-text conversion. Labels are written as dotted hex and turned into keys by key(), so
 * expected matches and near misses can be compared by eye. Item, Wanted and Collection form a
 * small model for the typed search, with a counter that shows whether elements were fetched. Each
 * test builds its own objects, so the tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include "core/mxf/mxf_helpers.h"
#include "core/util/assertion.h"

using namespace velk::veridane;

namespace {

// A byte takes two digits and a separator, so byte i starts at 3 * i; byte 14, for example, is at
// offset 42. Text that ends before the sixteenth byte makes substr or stoul throw.
truv::KLVKey key(const std::string& dotted) {
    truv::KLVKey k;
    for (std::size_t i = 0; i < 16; ++i) k.bytes[i] = static_cast<std::uint8_t>(std::stoul(dotted.substr(3 * i, 2), nullptr, 16));
    return k;
}

// The predicates share one signature, so a function pointer lets a single table cover them all.
struct LabelCase {
    const char* label;
    bool (*test)(const truv::KLVKey&);
    bool expected;
};

// Accepted labels stand beside near misses, such as 0x61 for 0x60 in byte 14 of an AVC label. Byte
// 7 varies among the accepted rows to show that the version is ignored, while the D-10 row with 00
// there must be refused.
TEST(LabelTests, ClassifyContainersAndCodings) {
    const LabelCase cases[] = {
        {"06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.60.01", isAvcEssenceContainer, true},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.10.60.01", isAvcEssenceContainer, true},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.0f.60.01", isAvcEssenceContainer, true},
        {"06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.61.01", isAvcEssenceContainer, false},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.05.01", isD10EssenceContainer, true},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.06.7f", isD10EssenceContainer, true},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.02", isD10EssenceContainer, true},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.07.01", isD10EssenceContainer, false},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.03", isD10EssenceContainer, false},
        {"06.0e.2b.34.04.01.01.00.0d.01.03.01.02.01.01.01", isD10EssenceContainer, false},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.3f.02", isDVEssenceContainer, true},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.63.01", isDVEssenceContainer, true},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.42.01", isDVEssenceContainer, false},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.05.01", isDVEssenceContainer, false},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.01.7f", isDVEssenceContainer, false},
        {"06.0e.2b.34.04.01.01.07.0d.01.03.01.02.05.aa.bb", isUncompressedPictureContainer, true},
        {"06.0e.2b.34.04.01.01.00.0d.01.03.01.02.05.00.00", isUncompressedPictureContainer, true},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.01.00", isUncompressedPictureContainer, false},
        {"06.0e.2b.34.04.01.01.06.0e.06.0d.03.02.02.11.22", isVRALEssenceContainer, true},
        {"06.0e.2b.34.04.01.01.06.0e.06.0d.03.02.03.00.00", isVRALEssenceContainer, false},
        {"06.0e.2b.34.04.01.01.0d.04.01.02.02.01.20.10.01", isMpeg4StudioProfileCoding, true},
        {"06.0e.2b.34.04.01.01.01.04.01.02.02.01.20.10.06", isMpeg4StudioProfileCoding, true},
        {"06.0e.2b.34.04.01.01.01.04.01.02.02.01.20.10.07", isMpeg4StudioProfileCoding, false},
        {"06.0e.2b.34.04.01.01.01.04.01.02.02.01.20.10.00", isMpeg4StudioProfileCoding, false},
        {"06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.60.01", isRecognisedEssenceContainer, true},
        {"06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.61.07", isRecognisedEssenceContainer, true},
        {"06.0e.2b.34.04.01.01.02.0e.06.0d.03.02.01.01.00", isRecognisedEssenceContainer, true},
        {"06.0e.2b.34.04.01.01.02.0d.01.03.01.02.11.01.00", isRecognisedEssenceContainer, true},
        {"06.0e.2b.34.04.01.01.0d.0d.01.03.01.02.1c.01.00", isRecognisedEssenceContainer, true},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.02.41.01", isRecognisedEssenceContainer, true},
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.01.00", isRecognisedEssenceContainer, false},  // BWF
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.0c.01.00", isRecognisedEssenceContainer, false},  // JPEG 2000
    };
    // The label is streamed into the message because the line number alone would not tell which
    // row failed.
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.test(key(c.label))) << c.label;
}

TEST(LabelTests, MaskedTemplateLeavesZeroBytesAndVersionFree) {
    const MaskedLabel masked = MaskedLabel::fromTemplate(key("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.05.00.00"));
    // Byte 7 is free although the template has 0x01 there; bytes 14 and 15 are free because they
    // are zero.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ((i == 7 || i >= 14) ? 0x00 : 0xff, masked.mask[i]) << i;
}

// The versions sit on both sides of each range edge: 0x0f and 0x10, 0x2f and 0x30. The separate
// value 0x7f and the template's own 0x00 are added.
TEST(NRTScheme, VersionByteDecides) {
    truv::KLVKey scheme = kNRTPayloadSchemeKey.value;
    for (auto [version, supported] : std::vector<std::pair<int, bool>>{
             {0x0f, false}, {0x10, true}, {0x2f, true}, {0x30, false}, {0x7f, true}, {0x00, false}}) {
        // Only the byte that the mask leaves free changes, so the assertion inside the call holds
        // in every round.
        scheme.bytes[11] = static_cast<std::uint8_t>(version);
        EXPECT_EQ(supported, isSupportedNRTSchemeVersion(scheme)) << version;
    }
    // Byte 0 was 0x8a and is compared, so the key no longer matches the scheme and the next call
    // must throw.
    scheme.bytes[0] = 0x06;
    try {
        isSupportedNRTSchemeVersion(scheme);
        // Reached only when the call returns normally; without it a missing assertion would go
        // unnoticed.
        FAIL() << "no assertion";
    } catch (const util::assertion_failure& e) {
        EXPECT_STREQ("assertion failure: is NRT DM scheme Key", e.what());
    }
}

// The virtual destructor makes the type polymorphic, which dynamic_pointer_cast needs.
struct Item { virtual ~Item() = default; };
// The tag tells two instances of the same type apart.
struct Wanted : Item { int tag = 0; };

class Collection {
public:
    // Const, like count(), because findFirstOfType takes pointers to const member functions.
    std::shared_ptr<Item> item(std::size_t i) const {
        ++fetches;
        return i < items.size() ? items[i] : nullptr;
    }
    std::size_t count() const { return items.size(); }
    std::vector<std::shared_ptr<Item>> items;
    // Mutable so that the const item() can count its calls.
    mutable int fetches = 0;
};

TEST(FindFirstOfType, FirstMatchOrEmpty) {
    auto owner = std::make_shared<Collection>();
    // A count of zero returns before the loop, which the fetch counter then confirms.
    EXPECT_EQ(nullptr, findFirstOfType<Wanted>(owner, &Collection::item, &Collection::count));
    EXPECT_EQ(0, owner->fetches);  // an empty collection is not asked for elements

    auto first = std::make_shared<Wanted>();
    first->tag = 1;
    auto second = std::make_shared<Wanted>();
    second->tag = 2;
    // The plain Item comes first, so the search has to pass over an element of the wrong type. Two
    // later elements qualify, and tag 1 shows that the earlier one is returned.
    owner->items = {std::make_shared<Item>(), first, second};
    const auto found = findFirstOfType<Wanted>(owner, &Collection::item, &Collection::count);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(1, found->tag);

    // Here the whole loop runs without a match, a different path to the null result than the empty
    // collection takes.
    owner->items = {std::make_shared<Item>()};
    EXPECT_EQ(nullptr, findFirstOfType<Wanted>(owner, &Collection::item, &Collection::count));
}

TEST(FindFirstMatching, FirstUserDefinedSetWithTheIdentifier) {
    // Bytes 10 to 15 are zero and so free, as is byte 7. Byte 9, 0x15, is the last one compared.
    const MaskedLabel wanted = MaskedLabel::fromTemplate(key("06.0e.2b.34.04.01.01.0c.0e.15.00.00.00.00.00.00"));
    const auto udam = [](const char* identifier) {
        auto set = truv::UserDefinedAcquisitionMetadata::create();
        set->setUDAMSetIdentifier(key(identifier));
        return set;
    };
    // Fails on byte 9 alone, 0x16 against 0x15.
    const auto other = udam("06.0e.2b.34.04.01.01.0c.0e.16.01.02.00.00.00.00");
    // Differs from the template in the version and in all six tail bytes, yet matches because
    // those are free.
    const auto first = udam("06.0e.2b.34.04.01.01.01.0e.15.01.02.03.04.05.06");
    const auto second = udam("06.0e.2b.34.04.01.01.0c.0e.15.00.00.00.00.00.01");
    // A set of another type is refused by the cast, before any identifier is compared.
    EXPECT_FALSE(matchesUDAMSetIdentifier(wanted, *truv::LensUnitMetadata::create()));
    EXPECT_FALSE(matchesUDAMSetIdentifier(wanted, *other));
    EXPECT_TRUE(matchesUDAMSetIdentifier(wanted, *first));
    // Both first and second match, so this checks the order, and comparing pointers shows that the
    // stored object itself comes back.
    EXPECT_EQ(first, findFirstMatching({truv::LensUnitMetadata::create(), other, first, second}, wanted));
    EXPECT_EQ(nullptr, findFirstMatching({truv::LensUnitMetadata::create(), other}, wanted));
    EXPECT_EQ(nullptr, findFirstMatching({}, wanted));
}

TEST(Locators, StartAtNone) {
    XMLLocator xml;
    InputLocator input;
    EXPECT_EQ(std::streamoff(-1), std::streamoff(xml.streampos()));
    EXPECT_EQ(std::streamoff(-1), std::streamoff(input.streampos()));
    // Set on the derived object and read back through the base reference, the way code that knows
    // only truv::Locator would see it.
    input.position = std::streampos(1234);
    const truv::Locator& base = input;
    EXPECT_EQ(std::streamoff(1234), std::streamoff(base.streampos()));
}

TEST(WideToUtf8, PairsCombineAndLoneSurrogatesThrow) {
    EXPECT_EQ("C0001", util::wstring_to_utf8(L"C0001"));
    EXPECT_EQ("\xe3\x81\x82", util::wstring_to_utf8(std::wstring(1, wchar_t(0x3042))));
    // The same code point is given as a surrogate pair here and as one unit on the next line, and
    // both must give the same four bytes. The single-unit form needs a wchar_t wider than 16 bits.
    EXPECT_EQ("\xf0\x9f\x8e\xa5", util::wstring_to_utf8(std::wstring{wchar_t(0xd83c), wchar_t(0xdfa5)}));
    EXPECT_EQ("\xf0\x9f\x8e\xa5", util::wstring_to_utf8(std::wstring(1, wchar_t(0x1f3a5))));
    // Three ways to be unpaired: a high surrogate at the end of the text, a low one with no high
    // before it, and a high one followed by an ordinary letter.
    for (const std::wstring& bad : {std::wstring(1, wchar_t(0xd800)), std::wstring{wchar_t(0xdc00), L'a'},
                                   std::wstring{L'a', wchar_t(0xd83c), L'b'}}) {
        try {
            util::wstring_to_utf8(bad);
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("Invalid UTF-16", e.what());
        }
    }
}

}  // namespace
