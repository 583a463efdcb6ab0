// The index writer's edits, checked by reading what it stores back through the index parse.
#include "metafiles/mf_index_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "metalib/meta_lib.h"
#include "metalib/meta_log.h"
#include "metalib/meta_records.h"
#include "metalib/meta_test_support.h"
#include "xml/xml_toc_test_support.h"

namespace NorlWriter {
namespace {

std::int32_t quietDebug(const char*, va_list) { return 0; }
std::int32_t quietError(const char*, std::uint32_t, std::uint32_t, std::uint32_t, const char*, int) { return 0; }

class IndexWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        MetaDebugCallbacks cb{nullptr, quietError, quietDebug};
        metaSetDebugCallbacks(&cb);
        handle_ = metaCreateParserHandle();
    }
    void TearDown() override {
        if (index_) idxFreeIndex(index_);
        metaDestroyParserHandle(handle_);
    }
    std::uint32_t load(const std::string& text) {
        return writer_.load(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    // Stores and parses the stored text back.
    std::int32_t reread() {
        SharedByteBuffer out;
        EXPECT_EQ(writer_.store(out), 0u);
        if (index_) idxFreeIndex(index_);
        index_ = nullptr;
        text_.assign(reinterpret_cast<const char*>(out.data()), out.size());
        return ParseIndex(text_.data(), static_cast<std::int32_t>(text_.size()), &index_, handle_, &info_);
    }
    MetaLibArea area_{16 << 20};
    MetaParserHandle* handle_ = nullptr;
    IdxIndex* index_ = nullptr;
    MetaIndexErrorInfo info_{};
    IndexStreamWriterImpl writer_;
    std::string text_;
};

int count(const IdxClip* c) {
    int n = 0;
    for (; c; c = c->next) ++n;
    return n;
}

TEST_F(IndexWriterTest, StoredIndexReadsBackEqual) {
    using namespace toctest;
    std::string clips, edls;
    for (int i = 1; i <= 3; ++i) clips += clip(i, " aspectRatio=\"16:9\" referer=\"E0001\"");
    edls = editlist(1);
    ASSERT_EQ(load(index(clips, edls)), 0u);
    ASSERT_EQ(reread(), META_OK) << info_.status << " line " << info_.line << "\n" << text_;
    EXPECT_NE(text_.find("urn:schemas-lumbraMedia:index:ver.2.00"), std::string::npos);
    ASSERT_EQ(count(index_->clips), 3);
    EXPECT_STREQ(index_->qarinIdRef, kDiscId);
    EXPECT_EQ(index_->clips->info->referenceCount, 1);
    EXPECT_EQ(index_->clips->next->next->info->number, 3u);
    ASSERT_NE(index_->editlists, nullptr);
    EXPECT_EQ(index_->editlists->dur, 50u);
}

TEST_F(IndexWriterTest, EntriesAreAddedAndRemoved) {
    using namespace toctest;
    EXPECT_EQ(writer_.deleteClip(L"C0001"), kErrNoDocument);
    ASSERT_EQ(load(index(clip(1) + clip(2))), 0u);
    EXPECT_EQ(writer_.deleteClip(L"C0009"), kErrNotFound);
    EXPECT_EQ(writer_.deleteClip(L"C0001"), 0u);

    IndexComponentEntry c{};
    c.name = L"P0001";
    c.umid[31] = 0x31;
    c.dur = 100;
    c.fps = 3;
    c.ch = 1;
    c.playable = true;
    c.audioType = L"LPCM16";
    c.header = 65536;
    ASSERT_EQ(writer_.addComponent(c), 0u);
    IndexEditlistEntry e{};
    e.id = L"E0003";
    e.fps = {3};
    e.dur = 25;
    e.ch = 2;
    e.videoCodecs = {3};
    ASSERT_EQ(writer_.addEditlist(e), 0u);
    ASSERT_EQ(reread(), META_OK) << info_.status << " line " << info_.line << "\n" << text_;
    EXPECT_NE(text_.find("path=\"/QARIN/CMPTR/\""), std::string::npos);
    EXPECT_EQ(count(index_->clips), 1);
    EXPECT_EQ(index_->clips->info->number, 2u);
    ASSERT_EQ(count(index_->components), 1);
    EXPECT_EQ(index_->components->umid[21], 0x31);
    ASSERT_NE(index_->editlists, nullptr);
    EXPECT_EQ(index_->editlists->number, 3u);

    ASSERT_EQ(writer_.deleteComponent(L"P0001"), 0u);
    EXPECT_EQ(writer_.deleteEditlist(L"E0003"), 0u);
    ASSERT_EQ(reread(), META_OK);
    EXPECT_EQ(text_.find("componentTable"), std::string::npos);
    EXPECT_EQ(index_->componentTablePath, nullptr);
}

}  // namespace
}  // namespace NorlWriter
