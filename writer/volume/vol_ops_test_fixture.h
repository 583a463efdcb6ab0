/*
 * Gives each volume-operations test its own copy of one checked volume. The first SetUp in the
 * process builds and checks the image, which stays until the process exits. SetUp then copies it
 * into m_root and makes a VolumeManagerImpl there that is handed m_ids. The readers look at what
 * is on disc, not at the owner's state.
 */
#pragma once
// The test frame of the volume operations: a populated stand-in volume, its owner and a few
// readers of what the operations left.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "testing/writeraccess/nrt_provider_access.h"
#include "writer/metafiles/mf_stream_writer.h"
#include "writer/volume/vol_manager.h"
#include "writer/volume/vol_ops_test_support.h"

namespace opstest {

// The populated volume, made and checked once per process; every test copies it.
struct PopulatedImage {
    fs::path path = fs::temp_directory_path() / ("vol-image-" + std::to_string(::getpid()));
    std::vector<std::string> problems;
    PopulatedImage() {
        fs::remove_all(path);
        fs::create_directories(path);
        if (discfs::format(path.string(), discfs::makeState(16384, 65536)) != 0) {
            // A constructor has no return value, so the failure is kept as a problem, and SetUp
            // asserts on the list in each test.
            problems.push_back("format failed");
            return;
        }
        writePopulatedVolume(path);
        problems = checkConsistency(path);
    }
    ~PopulatedImage() {
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path, ec);
    }
    static const PopulatedImage& get() {
        static const PopulatedImage image;
        return image;
    }
};

class OpsTest : public volume_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        NorlWriter::NRTMetaFileProviderTestAccess::reset();
        const PopulatedImage& image = PopulatedImage::get();
        ASSERT_EQ(image.problems, std::vector<std::string>{});
        fs::copy(image.path, m_root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        m_ids = std::make_unique<DiscIndexIds>(m_root);
        m_owner = std::make_unique<VolumeManagerImpl>(wroot(), m_ids.get());
    }
    void TearDown() override {
        NorlWriter::NRTMetaFileProviderTestAccess::reset();
        // Folders that a test made read-only get the owner's rights back, so that their contents
        // can be removed. Each is changed before the iterator steps into it.
        for (const auto& e : fs::recursive_directory_iterator(m_root))
            if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
        VolumeTest::TearDown();
    }
    std::string text(const std::string& rel) const { return slurp(m_root / "QARIN" / rel); }
    bool has(const std::string& rel) const { return fs::exists(m_root / "QARIN" / rel); }
    // A path that does not exist has unknown permissions, with all bits set, and so counts as not
    // read-only.
    bool readOnly(const std::string& rel) const {
        return (fs::status(m_root / "QARIN" / rel).permissions() & fs::perms::owner_write) == fs::perms::none;
    }
    std::vector<std::string> consistency() const { return checkConsistency(m_root); }
    ParsedIndex index() const { return parseIndexOf(m_root); }

    // Declared before m_owner, which was given its raw pointer, so that it is destroyed after it.
    std::unique_ptr<DiscIndexIds> m_ids;
    std::unique_ptr<VolumeManagerImpl> m_owner;
};

inline std::vector<std::string> v(std::initializer_list<const char*> items) {
    return std::vector<std::string>(items.begin(), items.end());
}

}  // namespace opstest
