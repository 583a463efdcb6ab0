// The small links of the validator chain on their own: the head's essence-container warning,
// the NRT data record, dark NRT text, the picture dump's key filter and the side-file names.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "core/api/message_ids.h"
#include "core/mxf/embedded_nrt.h"
#include "core/mxf/mxf_helpers.h"
#include "core/mxf/mxf_validator_handler.h"
#include "core/mxf/nrt_grabber.h"
#include "core/mxf/nrt_mxf_data_handler.h"
#include "core/mxf/picture_essence_dumper.h"
#include "core/util/assertion.h"

namespace velk {
namespace veridane {
namespace {

// Test double that flattens the three severities into one ordered log, so a test can check how
// many reports came, in what order and at which level. Locator and stream callbacks are ignored
// because no assertion here depends on them.
class RecordingHandler : public truv::ErrorHandler {
public:
    void setLocator(const truv::Locator&) override {}
    void startStream() override {}
    void endStream() override {}
    void warning(const util::uuid& id, const std::string& text) override { add("W", id, text); }
    void error(const util::uuid& id, const std::string& text) override { add("E", id, text); }
    void fatalError(const util::uuid& id, const std::string& text) override { add("F", id, text); }

    std::vector<std::string> reports;
    std::vector<util::uuid> ids;

private:
    // Appends to both vectors in one step, so reports[i] and ids[i] describe the same report. The
    // level letter goes in front of the text, as in "W unsupported essence format for
    // MXFValidator".
    void add(const char* level, const util::uuid& id, const std::string& text) {
        reports.push_back(std::string(level) + " " + text);
        ids.push_back(id);
    }
};

truv::KLVKey key(const char* text) { return truv::keyFromString(text); }

const truv::KLVKey kHeaderKey = key("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.02.04.00");
const truv::KLVKey kBodyKey = key("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.03.04.00");
const truv::KLVKey kClosedGop = key("06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.61.07");
const truv::KLVKey kAvcByteStream = key("06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.60.01");
const truv::KLVKey kSoundContainer = key("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.01.00");

// Takes the list by value so that call sites can pass a braced list, then moves it into the pack.
// The other pack fields keep their defaults.
truv::PartitionPack packOf(std::vector<truv::KLVKey> containers) {
    truv::PartitionPack pack;
    pack.essenceContainers = std::move(containers);
    return pack;
}

// Records the structure and essence callbacks that reach the caller's handlers.
class CallerHandlers : public truv::MXFStructureHandler, public truv::MXFGCEssenceHandler {
public:
    void partition(const truv::KLVKey& k, const truv::PartitionPack&, std::uint64_t size) override {
        calls.push_back("partition " + k.toString() + " " + std::to_string(size));
    }
    // Answers true on purpose: the head has to answer false even when the caller asks for the
    // data.
    bool acceptElement(const truv::KLVKey&, std::uint64_t length) override {
        calls.push_back("accept " + std::to_string(length));
        return true;
    }
    std::vector<std::string> calls;
};

TEST(MXFValidatorHandler, WarnsOnceWhenTheHeaderNamesAnUnsupportedContainer) {
    // Each row feeds its partitions in order to a single head, so what the head remembers from one
    // header affects the next. With the AVC label first and a header naming only the sound
    // container second, the AVC label still counts and no warning comes. An empty first header has
    // no earlier label to fall back on, so it warns.
    const struct {
        const char* name;
        std::vector<std::pair<truv::KLVKey, std::vector<truv::KLVKey>>> partitions;
        int warnings;
    } cases[] = {
        {"closed GOP", {{kHeaderKey, {kSoundContainer, kClosedGop}}}, 1},
        {"AVC byte stream", {{kHeaderKey, {kAvcByteStream}}}, 0},
        {"empty batch leaves the label zero", {{kHeaderKey, {}}}, 1},
        {"two unsupported headers", {{kHeaderKey, {kClosedGop}}, {kHeaderKey, {kClosedGop}}}, 1},
        {"supported, then unsupported", {{kHeaderKey, {kAvcByteStream}}, {kHeaderKey, {kClosedGop}}}, 1},
        {"body partitions are not looked at", {{kBodyKey, {kClosedGop}}}, 0},
        {"no recognised label keeps the earlier one", {{kHeaderKey, {kAvcByteStream}}, {kHeaderKey, {kSoundContainer}}}, 0},
    };
    for (const auto& c : cases) {
        auto handler = std::make_shared<RecordingHandler>();
        // Every downstream handler is null here, so the rows also require the head to work with
        // nothing to forward to.
        MXFValidatorHandler head(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        head.setErrorHandler(handler);
        for (const auto& [k, containers] : c.partitions) head.partition(k, packOf(containers), 100);
        EXPECT_EQ(static_cast<int>(handler->reports.size()), c.warnings) << c.name;
        // Checks text and id of whatever was reported; a row that expects no warnings skips the
        // loop.
        for (std::size_t i = 0; i < handler->reports.size(); ++i) {
            EXPECT_EQ(handler->reports[i], "W unsupported essence format for MXFValidator") << c.name;
            EXPECT_EQ(handler->ids[i], E_MXFVALIDATOR_UNSUPPORTED_FORMAT) << c.name;
        }
    }
}

TEST(MXFValidatorHandler, PassesCallbacksOnAndWantsNoElementData) {
    auto caller = std::make_shared<CallerHandlers>();
    // The same object fills the first and the last slot, so the partition and element callbacks
    // land in one list.
    MXFValidatorHandler head(caller, nullptr, nullptr, nullptr, nullptr, nullptr, caller);
    head.partition(kHeaderKey, packOf({kAvcByteStream}), 512);
    // The caller returned true for this element, so the false is the head's own answer. The caller
    // is still told the length, which shows up as "accept 77" below.
    EXPECT_FALSE(head.acceptElement(kAvcByteStream, 77));
    EXPECT_EQ(caller->calls, (std::vector<std::string>{"partition " + kHeaderKey.toString() + " 512", "accept 77"}));

    // The key is checked after the caller has seen it.
    try {
        // An essence container label is not a partition key, so the head throws. FAIL on the next
        // line leaves the test if it does not.
        head.partition(kAvcByteStream, packOf({}), 10);
        FAIL() << "no exception";
    } catch (const util::assertion_failure& e) {
        EXPECT_STREQ(e.what(), "assertion failure: valid partition key");
    }
    // The three calls are the good partition, the element and the refused partition, which was
    // logged before the exception.
    EXPECT_EQ(caller->calls.size(), 3u);
}

// Byte 0 carries the type and the following bytes count up from first. With first 0x20, bytes 1 to
// 8 are 0x20 to 0x27, so a stored timecode shows both which stamp it came from and that the type
// byte was dropped.
truv::SystemMetadataPack packWithUserStamp(std::uint8_t type, std::uint8_t first) {
    truv::SystemMetadataPack pack;
    pack.userDateTimeStamp[0] = type;
    for (std::size_t i = 1; i < pack.userDateTimeStamp.size(); ++i)
        pack.userDateTimeStamp[i] = static_cast<std::uint8_t>(first + i - 1);
    return pack;
}

// The fill value marks which item a stored UMID came from when several are sent.
truv::MetadataItem umidItem(std::size_t size, std::uint8_t fill) {
    return truv::MetadataItem{0x83, std::vector<std::uint8_t>(size, fill)};
}

TEST(NonRealtimeMetaMXFDataHandler, RecordsEachFramesUmidAndUserTimecode) {
    auto data = std::make_shared<lumbra::NonRealtimeMetaMXFData>();
    lumbra::NonRealtimeMetaMXFDataHandler handler(data, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(data->masterMetadata);
    EXPECT_FALSE(data->constantBytesPerEditUnit);

    // Each start of a content package opens a new frame record, and the stamps and items that
    // follow go into the latest one.
    handler.startContentPackage();
    handler.systemMetadataPack(packWithUserStamp(0x81, 0x10));
    handler.systemMetadataPack(packWithUserStamp(0x81, 0x20));  // the later stamp wins
    // Two UMIDs surround an unrelated 0x88 item. The 64-byte one comes last and replaces the
    // 32-byte one, so the frame ends up extended and filled with 2.
    handler.packageMetadataSet({umidItem(32, 1), {0x88, {1, 2, 3}}, umidItem(64, 2)});
    handler.startContentPackage();
    handler.systemMetadataPack(packWithUserStamp(0x00, 0x30));  // not a 12M stamp
    handler.packageMetadataSet({umidItem(32, 3)});

    // ASSERT rather than EXPECT, because the indexing below would run out of bounds with fewer
    // frames. The checks before the optional values are dereferenced are there for the same
    // reason.
    ASSERT_EQ(data->frames.size(), 2u);
    const auto& first = data->frames[0];
    ASSERT_TRUE(first.userTimecode);
    EXPECT_EQ(*first.userTimecode, (std::array<std::uint8_t, 8>{0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27}));
    ASSERT_TRUE(first.umid);
    EXPECT_EQ(first.umid->extended, 1);
    EXPECT_EQ(first.umid->bytes, std::vector<std::uint8_t>(64, 2));
    const auto& second = data->frames[1];
    EXPECT_FALSE(second.userTimecode);
    ASSERT_TRUE(second.umid);
    EXPECT_EQ(second.umid->extended, 0);
    EXPECT_EQ(second.umid->bytes.size(), 32u);

    // A non-zero byte count per edit unit means constant size, and zero clears the flag again.
    truv::IndexTableSegment segment;
    segment.editUnitByteCount = 1000;
    handler.indexTableSegment(segment);
    EXPECT_TRUE(data->constantBytesPerEditUnit);
    segment.editUnitByteCount = 0;
    handler.indexTableSegment(segment);
    EXPECT_FALSE(data->constantBytesPerEditUnit);  // the last segment wins
}

TEST(NonRealtimeMetaMXFDataHandler, SystemItemsOutsideAPackageOrOfAWrongSizeEndTheRead) {
    // package says whether a content package is opened before the call. The failure text tells the
    // missing-storage assertions apart from the size check, which needs an open package to be
    // reached with a 33-byte or empty UMID.
    const struct {
        const char* name;
        bool package;
        std::function<void(lumbra::NonRealtimeMetaMXFDataHandler&)> call;
        const char* failure;
    } cases[] = {
        {"stamp first", false, [](auto& h) { h.systemMetadataPack(packWithUserStamp(0x81, 0)); },
         "assertion failure: realtime metadata storage initialised"},
        {"umid first", false, [](auto& h) { h.packageMetadataSet({umidItem(32, 0)}); },
         "assertion failure: umid storage initialised"},
        {"umid of 33 bytes", true, [](auto& h) { h.packageMetadataSet({umidItem(33, 0)}); },
         "assertion failure: valid size"},
        {"empty umid", true, [](auto& h) { h.packageMetadataSet({umidItem(0, 0)}); }, "assertion failure: valid size"},
    };
    for (const auto& c : cases) {
        auto data = std::make_shared<lumbra::NonRealtimeMetaMXFData>();
        lumbra::NonRealtimeMetaMXFDataHandler handler(data, nullptr, nullptr, nullptr, nullptr);
        if (c.package) handler.startContentPackage();
        try {
            c.call(handler);
            // ADD_FAILURE does not leave the function, so the remaining rows still run.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const util::assertion_failure& e) {
            EXPECT_STREQ(e.what(), c.failure) << c.name;
        }
    }
    // Stamps of another type and other items need no package.
    auto data = std::make_shared<lumbra::NonRealtimeMetaMXFData>();
    // No content package is started on this handler. The 0x00 stamp and the 0x88 item must neither
    // throw nor create a frame.
    lumbra::NonRealtimeMetaMXFDataHandler handler(data, nullptr, nullptr, nullptr, nullptr);
    handler.systemMetadataPack(packWithUserStamp(0x00, 0));
    handler.packageMetadataSet({{0x88, {1}}});
    EXPECT_TRUE(data->frames.empty());
}

TEST(NRTGrabber, DarkNRTDataIsTakenAsItStands) {
    // Keeps lengths only, enough to show that each call is passed on. The grabber is given a plain
    // pointer to it, so it is declared first and outlives the grabber.
    class Next : public truv::TRUVMetadataHandler {
    public:
        void darkNRTMetadata(const std::uint8_t*, std::uint64_t length) override { lengths.push_back(length); }
        std::vector<std::uint64_t> lengths;
    } next;
    NRTGrabber grabber(&next, nullptr);
    // The explicit length keeps the zero byte and what follows: 17 characters of tag, the zero and
    // "tail" make 22. A text cut at the zero would fail the comparison.
    const std::string text("<NonRealTimeMeta>\0tail", 22);
    grabber.darkNRTMetadata(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(grabber.nrtText(), text);
    // A null pointer with length 0 is valid input: it replaces the earlier text with an empty one
    // and is still forwarded.
    grabber.darkNRTMetadata(nullptr, 0);
    EXPECT_TRUE(grabber.nrtText().empty());
    EXPECT_EQ(next.lengths, (std::vector<std::uint64_t>{22, 0}));
    // Header metadata that is not a Preface leaves the text alone.
    grabber.darkNRTMetadata(reinterpret_cast<const std::uint8_t*>(text.data()), 5);
    // Five bytes were stored just before, so "<NonR" surviving shows that a null set does not
    // clear the text.
    grabber.headerMetadata(nullptr);
    EXPECT_EQ(grabber.nrtText(), "<NonR");
}

TEST(PictureEssenceDumper, DumpsPictureElementsOnly) {
    // The rows come in near-identical pairs. The last row differs from the first only in its
    // seventh byte and is refused, while the second row has 7f in the eighth byte and is accepted.
    // The two 19.01 rows differ only in 45 against 46.
    const struct {
        const char* key;
        bool dumped;
    } cases[] = {
        {"06.0e.2b.34.01.02.01.01.0d.01.03.01.15.01.05.00", true},   // generic-container picture
        {"06.0e.2b.34.01.02.01.7f.0d.01.03.01.05.01.01.00", true},   // content-package picture, any version
        {"06.0e.2b.34.01.02.01.01.0d.01.03.01.16.01.01.00", false},  // sound
        {"06.0e.2b.34.01.02.01.01.0d.01.03.01.17.01.01.00", false},  // data
        {"06.0e.2b.34.01.02.01.01.0e.06.7f.03.15.01.7f.00", true},
        {"06.0e.2b.34.01.02.01.05.0e.06.0d.03.19.01.45.00", true},
        {"06.0e.2b.34.01.02.01.05.0e.06.0d.03.19.01.46.00", false},
        {"06.0e.2b.34.01.02.02.01.0d.01.03.01.15.01.05.00", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PictureEssenceDumper::isPictureElementKey(key(c.key)), c.dumped) << c.key;
}

TEST(AppendToStem, ReplacesOnlyAnExtensionOfTheLastName) {
    // Only a dot after the last separator starts an extension, and both slash and backslash
    // separate. "clip.old\C0001" therefore keeps its folder name whole, while "C0001.tar.mxf"
    // loses only ".mxf". An empty path yields the bare suffix.
    const struct {
        const char* path;
        const char* nrt;
        const char* checksum;
    } cases[] = {
        {"D:\\clip\\C0001.MXF", "D:\\clip\\C0001M01.XML", "D:\\clip\\C0001.sum"},
        {"clip.old\\C0001", "clip.old\\C0001M01.XML", "clip.old\\C0001.sum"},
        {"/media/clip.old/C0001", "/media/clip.old/C0001M01.XML", "/media/clip.old/C0001.sum"},
        {"/media/C0001.tar.mxf", "/media/C0001.tarM01.XML", "/media/C0001.tar.sum"},
        {"C0001", "C0001M01.XML", "C0001.sum"},
        {"", "M01.XML", ".sum"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appendToStem(c.path, "M01.XML"), c.nrt);
        EXPECT_EQ(appendToStem(c.path, ".sum"), c.checksum);
    }
}

}  // namespace
}  // namespace veridane
}  // namespace velk
