/*
 * Runs the reference checkers against the index text of the populated volume and documents made
 * for each case. The index is loaded from memory, while the metadata writers load through scratch
 * files that are removed before the check runs. The table of cases changes one thing at a time, so
 * each expected code belongs to one comparison. The last test covers a missing index and
 * incomplete documents.
 */
#include "writer/volume/vol_refcheck.h"

#include <gtest/gtest.h>

#include "writer/volume/vol_ops_test_support.h"

namespace {

using namespace opstest;
using namespace VolumeOps;

std::shared_ptr<NorlWriter::IndexStreamWriter> loadedIndex() {
    auto index = std::make_shared<NorlWriter::IndexStreamWriter>();
    const std::string text = populatedDocuments().index;
    // Loaded straight from memory. This text gives C0001 a duration of 100, C5000 200 and E0001
    // 50, which the cases below rely on.
    EXPECT_EQ(index->impl().load(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0u);
    return index;
}

// An M01.XML writer over a file of that text, read from a scratch folder.
template <class Writer>
std::shared_ptr<Writer> loadedNrt(const std::string& text) {
    const fs::path dir = fs::temp_directory_path() / ("refcheck-nrt-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    put(dir / "M01.XML", text);
    auto doc = std::make_shared<Writer>();
    // The writer has to take in the whole text here, because the folder is gone before the caller
    // uses it.
    EXPECT_EQ(doc->load(*NorlWriter::makeVolumeFiles(dir.string()), L"\\M01.XML"), 0u);
    fs::remove_all(dir);
    return doc;
}

// Takes the duration as text, since nrtMeta accepts only an int and one case needs a value above
// 32 bits. The UMID and the duration of a document made with zeros are replaced.
template <class Writer>
std::shared_ptr<Writer> nrt(const std::string& umid, const std::string& dur) {
    std::string text = nrtMeta(0, 0);
    // 64 is the full length of the UMID, so the new one must have 64 digits as well.
    text.replace(text.find(umid64(0)), 64, umid);
    const std::string zero = "<Duration value=\"0\"";
    text.replace(text.find(zero), zero.size(), "<Duration value=\"" + dur + "\"");
    return loadedNrt<Writer>(text);
}
using ClipNrt = NorlWriter::ClipNRTMetaStreamWriter;
using EditlistNrt = NorlWriter::EditlistNRTMetaStreamWriter;

// The disc metadata writer over a DISCMETA.XML of that text, read from a scratch folder.
std::shared_ptr<NorlWriter::DiscMetaStreamWriter> discMetaOf(const std::string& text) {
    const fs::path dir = fs::temp_directory_path() / ("refcheck-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    put(dir / "DISCMETA.XML", text);
    auto doc = std::make_shared<NorlWriter::DiscMetaStreamWriter>();
    EXPECT_EQ(doc->load(*NorlWriter::makeVolumeFiles(dir.string()), L"\\DISCMETA.XML"), 0u);
    fs::remove_all(dir);
    return doc;
}

// Each planted dangling reference is found; the UMID's first 10 bytes are not compared.
TEST(RefCheckers, FindEveryDanglingReference) {
    std::string otherPrefix = umid64(1);
    // Changes the first two bytes, which lie in the 10 that the index does not keep, so this UMID
    // must still match.
    otherPrefix.replace(0, 4, "FFFF");
    std::string otherTail = umid64(1);
    // Changes the last digit, which lies in the compared part; the choice makes sure that the new
    // digit differs from the old one.
    otherTail.back() = otherTail.back() == '0' ? '9' : '0';
    const struct {
        const char* what;
        bool editlist;
        const char* target;
        std::string umid, dur;
        // The code check() must return. The case with the large duration uses 4294967396, whose
        // lower 32 bits are 100, so a comparison cut to 32 bits would wrongly match.
        std::uint32_t code;
    } cases[] = {
        {"matching clip", false, "C0001", umid64(1), "100", 0},
        {"prefix of an id", false, "C000", umid64(1), "100", kErrRefClipMissing},
        {"longer id", false, "C00010", umid64(1), "100", kErrRefClipMissing},
        {"other prefix bytes", false, "C0001", otherPrefix, "100", 0},
        {"other material", false, "C0001", otherTail, "100", kErrRefUmid},
        {"other clip's material", false, "C5000", umid64(1), "200", kErrRefUmid},
        {"duration differs in its upper 32 bits", false, "C0001", umid64(1), std::to_string(100 + (1ull << 32)),
         kErrRefDuration},
        {"matching edit list", true, "E0001", umid64(3), "50", 0},
        {"missing edit list", true, "E0002", umid64(3), "50", kErrRefEditlistMissing},
        {"edit list duration", true, "E0001", umid64(3), "51", kErrRefDuration},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built from the character range, as the table holds narrow text and setTargetId takes a
        // wide string.
        const std::wstring target(c.target, c.target + std::strlen(c.target));
        if (c.editlist) {
            EditlistNRTMetaRefChecker checker(loadedIndex(), nrt<EditlistNrt>(c.umid, c.dur));
            checker.setTargetId(target);
            EXPECT_EQ(checker.check(), c.code);
        } else {
            ClipNRTMetaRefChecker checker(loadedIndex(), nrt<ClipNrt>(c.umid, c.dur));
            checker.setTargetId(target);
            EXPECT_EQ(checker.check(), c.code);
        }
    }
}

TEST(RefCheckers, DiscMetadataMustNameTheIndexVolume) {
    const std::string other = "FEDCBA9876543210FEDCBA9876543210";
    // The same document is tried with the index's own disc id and with another one, so only the id
    // can cause the different result.
    for (const auto& [disc, code] : {std::pair<std::string, std::uint32_t>{kDisc, 0}, {other, kErrRefQarinId}}) {
        EXPECT_EQ(DiscMetaRefChecker(loadedIndex(), discMetaOf(discMeta("C0001", disc))).check(), code) << disc;
    }
}

// Without index data nothing can be shown to match; the null check accepts anything.
TEST(RefCheckers, WithoutIndexOrDocument) {
    // Never loaded, so the checker holds a writer but no index data.
    auto empty = std::make_shared<NorlWriter::IndexStreamWriter>();
    ClipNRTMetaRefChecker clip(empty, nrt<ClipNrt>(umid64(1), "100"));
    clip.setTargetId(L"C0001");
    // The document is complete here on purpose: its values are read before the index is tested,
    // and an error from it would hide this code.
    EXPECT_EQ(clip.check(), kErrTableUnreadable);
    EXPECT_EQ(NullRefChecker(empty).check(), 0u);
    EXPECT_EQ(NullRefChecker(nullptr).check(), 0u);
    // Has the material of C0001 but no duration, so the check must fail while reading the
    // document, before any comparison.
    auto noDuration =
        loadedNrt<ClipNrt>("<NonRealTimeMeta><TargetMaterial umidRef=\"" + umid64(1) + "\"/></NonRealTimeMeta>");
    ClipNRTMetaRefChecker partial(loadedIndex(), noDuration);
    partial.setTargetId(L"C0001");
    // Only a failure is required; the exact code is left to the document writer.
    EXPECT_NE(partial.check(), 0u);
    // The pointer is not null but nothing was loaded, so the code has to come from getQarinIdRef
    // and not from the checker's own null test.
    EXPECT_EQ(DiscMetaRefChecker(loadedIndex(), std::make_shared<NorlWriter::DiscMetaStreamWriter>()).check(), NorlWriter::kErrNoDocument);
}

}  // namespace
