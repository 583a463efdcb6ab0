// The provider: who may register, the last error, and flush onto the volume.
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <gtest/gtest.h>

#include "writer/metafiles/mf_disc_paths.h"
#include "writer/metafiles/mf_index_file.h"
#include "writer/metafiles/mf_stream_writer.h"
#include "writer/metafiles/mf_test_support.h"

namespace NorlWriter {
namespace {

// An implementation whose results each test sets beforehand. With storeResult non-zero, store
// returns before touching m_output or m_stored, so a failed store leaves the writer as it was;
// otherwise the bytes in next become the output and the writer counts as stored.
class BytesImpl : public NRTMetaStreamWriterImpl {
public:
    std::string next;
    std::uint32_t storeResult = 0, closeResult = 0;
    std::uint32_t store() override {
        if (storeResult) return storeResult;
        m_output.assign(next.data(), next.size());
        m_stored = 1;
        return 0;
    }
    void close(std::uint32_t& code) override { code = closeResult; }
    std::string output() const {
        SharedByteBuffer copy;
        getData(copy);
        return std::string(reinterpret_cast<const char*>(copy.data()), copy.size());
    }
};

// Opens the facade's protected side to the tests: the kind is free to choose, and failingOperation
// hands a code straight to recordResult, so error recording can be checked without a failing
// store.
class BytesWriter : public NRTMetaStreamWriter {
public:
    explicit BytesWriter(std::int32_t kind) : NRTMetaStreamWriter(kind, std::make_unique<BytesImpl>()) {}
    // The cast holds because the constructor above puts a BytesImpl behind every BytesWriter.
    BytesImpl& impl() const { return *static_cast<BytesImpl*>(getImpl()); }
    std::uint32_t failingOperation(std::uint32_t code) { return recordResult(code); }
};

// Describes one clip, C0001, on a fresh volume. A provider belongs to its thread and a second one
// is refused, so one left over from a test would make the next test's make return null; TearDown
// removes it even when an ASSERT ends the test early.
class Provider : public ::testing::Test {
protected:
    void SetUp() override {
        target.basePath = L"\\";
        target.qarinPath = L"\\QARIN";
        target.targetFolderPath = L"\\QARIN\\CLPR\\C0001";
        target.targetId = L"C0001";
        target.volume = &volume.files();
        // The volume starts with the CLPR folder alone, and put opens its file without creating
        // folders, so the clip's own folder has to exist first.
        std::filesystem::create_directories(volume.native("QARIN/CLPR/C0001"));
    }
    void TearDown() override { destroyNRTMetaFileProvider(); }
    // Returns null while this thread still has a provider. The tests change target before calling
    // this when they need another setup.
    NRTMetaFileProvider* make(std::int32_t contentsKind) {
        NRTMetaFileProviderRecord record;
        record.target = &target;
        record.contentsKind = contentsKind;
        return createNRTMetaFileProvider(record);
    }

    test::TempVolume volume;
    ProviderTarget target;
};

TEST_F(Provider, OneAtATime) {
    NRTMetaFileProvider* first = make(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(make(0), nullptr);
    EXPECT_EQ(currentNRTMetaFileProvider(), first);
    destroyNRTMetaFileProvider();
    EXPECT_EQ(currentNRTMetaFileProvider(), nullptr);
    destroyNRTMetaFileProvider();  // without one: nothing
    EXPECT_NE(make(0), nullptr);
}

// Each thread has its own provider: one thread's creation or destruction never finds, replaces or
// frees another's.
TEST_F(Provider, OnePerThread) {
    NRTMetaFileProvider* mine = make(0);
    ASSERT_NE(mine, nullptr);
    NRTMetaFileProvider* theirs = nullptr;
    // The thread starts without a provider although the main thread has one, and may create its
    // own. It is read back after join, so theirs needs no lock.
    std::thread other([&] {
        EXPECT_EQ(currentNRTMetaFileProvider(), nullptr);
        theirs = make(1);
        EXPECT_NE(theirs, nullptr);
        EXPECT_EQ(make(1), nullptr);
        destroyNRTMetaFileProvider();
        EXPECT_EQ(currentNRTMetaFileProvider(), nullptr);
    });
    other.join();
    // Only the addresses are compared, since the other thread has already destroyed its provider.
    // The first was alive throughout, so the two can't have shared an address.
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(currentNRTMetaFileProvider(), mine);
    EXPECT_EQ(mine->contentsKind(), 0);  // still alive and still this thread's
}

// An index read through one object is not served to a later object of the same address.
TEST_F(Provider, CachedIndexFilesGoWithTheObjectTheyWereReadThrough) {
    // Passes every call on to the real volume; it exists so that an object with its own lifetime
    // can be built, destroyed and built again at one address.
    class Forwarding : public MetaVolumeFiles {
    public:
        explicit Forwarding(MetaVolumeFiles& inner) : m_inner(inner) {}
        std::unique_ptr<MetaFileHandle> create(const std::wstring& p) override { return m_inner.create(p); }
        std::unique_ptr<MetaFileHandle> open(const std::wstring& p) override { return m_inner.open(p); }
        bool rename(const std::wstring& a, const std::wstring& b) override { return m_inner.rename(a, b); }
        bool remove(const std::wstring& p) override { return m_inner.remove(p); }
        bool exists(const std::wstring& p) override { return m_inner.exists(p); }

    private:
        MetaVolumeFiles& m_inner;
    };
    const auto write = [&](const std::string& text) {
        std::ofstream(volume.native("QARIN/INDEX.XML"), std::ios::binary | std::ios::trunc) << text;
    };
    // A failed load gives an empty string, which matches neither expected text and so shows up as
    // a failure.
    const auto readThrough = [&](MetaVolumeFiles& files) {
        const auto file = IndexFile::loadIndexFile(files, L"\\QARIN\\");
        return file ? std::string(reinterpret_cast<const char*>(file->getBuffer()), file->getSize()) : std::string();
    };
    // Both objects are built in this storage, which forces the address reuse that an allocator
    // would only give by chance. A cache that knew its entries by address alone would answer
    // "first" for b.
    alignas(Forwarding) unsigned char place[sizeof(Forwarding)];
    write("first");
    auto* a = new (place) Forwarding(volume.files());
    EXPECT_EQ(readThrough(*a), "first");
    write("second");
    EXPECT_EQ(readThrough(*a), "first");  // cached while the object lives
    // Placement new needs the destructor called by hand, and this end of life is what has to drop
    // the cached index before b takes the address.
    a->~Forwarding();
    auto* b = new (place) Forwarding(volume.files());
    EXPECT_EQ(readThrough(*b), "second");
    b->~Forwarding();
}

TEST_F(Provider, RefusesKindsItsContentsKindDoesNotAllowAndRecordsIt) {
    // Contents kind 4 allows writer kinds 4 to 7, so the clip info writer, kind 1, is refused
    // while the index writer, kind 4, is accepted.
    NRTMetaFileProvider* provider = make(4);
    BytesWriter clipInfo(kClipInfoWriter);
    EXPECT_EQ(clipInfo.create(provider), kErrKindNotAllowed);
    EXPECT_EQ(clipInfo.provider(), nullptr);
    LastErrorRecord error;
    provider->getLastError(error);
    EXPECT_EQ(error.writerKind, 1u);
    EXPECT_EQ(error.errorCode, kErrKindNotAllowed);
    EXPECT_EQ(error.value, 0u);

    // A second writer of a registered kind is not an error: create still answers 0, but the table
    // keeps the first one and doesn't grow.
    BytesWriter first(kIndexWriter), second(kIndexWriter);
    EXPECT_EQ(first.create(provider), 0u);
    EXPECT_EQ(second.create(provider), 0u);
    EXPECT_EQ(provider->writers().at(kIndexWriter), &first);
    EXPECT_EQ(provider->writers().size(), 1u);

    // Each row gives a contents kind and the full list of writer kinds it may register; 17 and -1
    // allow none.
    const struct {
        std::int32_t contents;
        std::vector<std::int32_t> allowed;
    } table[] = {{0, {1, 2, 3, 4, 5, 9, 10}}, {4, {4, 5, 6, 7}}, {12, {10}}, {13, {4}}, {16, {4, 5, 11}},
                 {17, {}}, {-1, {}}};
    // Kinds 0 and 12 lie just outside the enum and must be refused in every row, so the seven rows
    // and thirteen kinds check refusals as well as permissions.
    for (const auto& row : table)
        for (std::int32_t kind = 0; kind <= 12; ++kind)
            EXPECT_EQ(writerKindAllowed(row.contents, kind),
                      std::find(row.allowed.begin(), row.allowed.end(), kind) != row.allowed.end())
                << row.contents << " " << kind;
}

TEST_F(Provider, FacadesRecordFailuresOnlyWhenRegistered) {
    NRTMetaFileProvider* provider = make(9);
    // Never passed to create, so it has no provider to record in: the code still comes back to the
    // caller, but the last error stays 0.
    BytesWriter loose(kDiscMetaWriter);
    EXPECT_EQ(loose.failingOperation(kErrNotFound), kErrNotFound);
    LastErrorRecord error;
    provider->getLastError(error);
    EXPECT_EQ(error.errorCode, 0u);

    BytesWriter meta(kDiscMetaWriter);
    ASSERT_EQ(meta.create(provider), 0u);
    meta.impl().storeResult = kErrSerialize;
    EXPECT_EQ(meta.store(), kErrSerialize);
    provider->getLastError(error);
    EXPECT_EQ(error.writerKind, 8u);
    EXPECT_EQ(error.errorCode, kErrSerialize);
    // close returns nothing, so the provider's last error is the only place its code can be seen;
    // it replaces the one left by the failed store.
    meta.impl().closeResult = kErrNoDocument;
    meta.close();
    provider->getLastError(error);
    EXPECT_EQ(error.errorCode, kErrNoDocument);

    BytesWriter index(kIndexWriter);
    ASSERT_EQ(index.create(provider), 0u);
    index.impl().next = "<indexFile/>";
    EXPECT_EQ(index.store(), 0u);
    // Empty output after a successful store shows that the facade did not run the implementation's
    // store for the index kind, as that would have copied next.
    EXPECT_EQ(index.impl().output(), "");  // the index is put on the disc elsewhere
}

TEST_F(Provider, FlushPutsTheStoredWritersOnTheVolume) {
    NRTMetaFileProvider* provider = make(0);
    volume.put("QARIN/CLPR/C0001/C0001C01.SMI", "old smil");
    BytesWriter clipInfo(kClipInfoWriter), nrt(kClipNrtMetaWriter), info(kDiscInfoWriter);
    for (BytesWriter* w : {&clipInfo, &nrt, &info}) ASSERT_EQ(w->create(provider), 0u);
    clipInfo.impl().next = "new smil";
    nrt.impl().next = "new nrt";
    ASSERT_EQ(clipInfo.store(), 0u);
    ASSERT_EQ(nrt.store(), 0u);  // info is registered but never stored: not written
    EXPECT_EQ(provider->flush(), 0u);
    EXPECT_EQ(volume.get("QARIN/CLPR/C0001/C0001C01.SMI"), "new smil");
    EXPECT_EQ(volume.get("QARIN/CLPR/C0001/C0001M01.XML"), "new nrt");
    EXPECT_FALSE(volume.has("QARIN/DISCINFO.XML"));
    // The new bytes go through a name with a leading tilde beside the final one, and nothing may
    // remain under it after a successful flush.
    EXPECT_FALSE(volume.has("QARIN/CLPR/C0001/~C0001C01.SMI"));

    {
        // The inner scope destroys the facade after it was stored but before the flush, so its
        // destructor has to take the entry out of the provider's table.
        BytesWriter gone(kPicturePointerWriter);
        ASSERT_EQ(gone.create(provider), 0u);
        gone.impl().next = "ppn";
        ASSERT_EQ(gone.store(), 0u);
    }
    EXPECT_EQ(provider->writers().count(kPicturePointerWriter), 0u);
    EXPECT_EQ(provider->flush(), 0u);  // a facade gone before the flush is not touched
    EXPECT_FALSE(volume.has("QARIN/CLPR/C0001/C0001I01.PPN"));
}

TEST_F(Provider, AFailedFlushAnswersItsCodeAndKeepsTheOldFiles) {
    NRTMetaFileProvider* provider = make(0);
    volume.put("QARIN/CLPR/C0001/C0001C01.SMI", "old smil");
    volume.put("QARIN/CLPR/C0001/C0001M01.XML", "old nrt");
    BytesWriter clipInfo(kClipInfoWriter), nrt(kClipNrtMetaWriter);
    for (BytesWriter* w : {&clipInfo, &nrt}) {
        ASSERT_EQ(w->create(provider), 0u);
        w->impl().next = "new";
        ASSERT_EQ(w->store(), 0u);
    }
    // Lets one write through and fails the second, so the flush breaks off with part of its work
    // done and has to leave both old files in place and no tilde files behind.
    volume.failOnce("write", 1);
    EXPECT_EQ(provider->flush(), kErrWrite);
    EXPECT_EQ(volume.get("QARIN/CLPR/C0001/C0001C01.SMI"), "old smil");
    EXPECT_EQ(volume.get("QARIN/CLPR/C0001/C0001M01.XML"), "old nrt");
    EXPECT_FALSE(volume.has("QARIN/CLPR/C0001/~C0001C01.SMI"));
    EXPECT_FALSE(volume.has("QARIN/CLPR/C0001/~C0001M01.XML"));

    // The provider holds its own copy of the target, so clearing the volume reaches only a newly
    // created one, and the old provider must go before make can succeed.
    target.volume = nullptr;  // no volume at all is a failure too, never a silent success
    destroyNRTMetaFileProvider();
    NRTMetaFileProvider* none = make(0);
    BytesWriter lone(kClipInfoWriter);
    ASSERT_EQ(lone.create(none), 0u);
    ASSERT_EQ(lone.store(), 0u);
    EXPECT_EQ(none->flush(), kErrCreate);
}

}  // namespace
}  // namespace NorlWriter
