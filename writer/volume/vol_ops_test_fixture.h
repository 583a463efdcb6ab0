#pragma once
// The test frame of the volume operations: a populated stand-in volume, its owner and a few
// readers of what the operations left.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "metafiles/mf_stream_writer.h"
#include "volume/vol_manager.h"
#include "volume/vol_ops_test_support.h"

namespace opstest {

class OpsTest : public volume_test::VolumeTest {
protected:
    void SetUp() override {
        VolumeTest::SetUp();
        NorlWriter::resetNRTMetaFileProviderForTest();
        makeVolume(discfs::makeState(4096, 65536));
        writePopulatedVolume(m_root);
        static bool checked = false;  // the fixture itself, once per process
        if (!checked) {
            ASSERT_EQ(checkConsistency(m_root), std::vector<std::string>{});
        }
        checked = true;
        m_ids = std::make_unique<DiscIndexIds>(m_root);
        m_owner = std::make_unique<VolumeManagerImpl>(wroot(), m_ids.get());
    }
    void TearDown() override {
        NorlWriter::resetNRTMetaFileProviderForTest();
        for (const auto& e : fs::recursive_directory_iterator(m_root))
            if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
        VolumeTest::TearDown();
    }
    std::string text(const std::string& rel) const { return slurp(m_root / "QARIN" / rel); }
    bool has(const std::string& rel) const { return fs::exists(m_root / "QARIN" / rel); }
    bool readOnly(const std::string& rel) const {
        return (fs::status(m_root / "QARIN" / rel).permissions() & fs::perms::owner_write) == fs::perms::none;
    }
    std::vector<std::string> consistency() const { return checkConsistency(m_root); }
    ParsedIndex index() const { return parseIndexOf(m_root); }

    std::unique_ptr<DiscIndexIds> m_ids;
    std::unique_ptr<VolumeManagerImpl> m_owner;
};

inline std::vector<std::string> v(std::initializer_list<const char*> items) {
    return std::vector<std::string>(items.begin(), items.end());
}

}  // namespace opstest
